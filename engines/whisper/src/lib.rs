//! C interface of the speech recogniser: whisper.cpp through whisper-rs.
//! See include/parlance_whisper.h for the contract.

use std::ffi::{c_char, c_int, c_void, CString};
use std::sync::atomic::{AtomicI32, Ordering};
use std::sync::{Mutex, Once};

mod model_file;

use parlance_ffi::{
    c_text, clear_error, create_handle, free_handle, guard, read_str, resolve_threads, set_error,
    Threads,
};
use whisper_rs::{
    FullParams, SamplingStrategy, WhisperContext, WhisperContextParameters, WhisperState,
};

pub struct Context {
    // Kept for tokenizing prompts and renewing the state; the state also holds it alive.
    model: WhisperContext,
    state: Mutex<Decoder>,
    threads: Threads,
    flash_attention: bool,
}

/// With flash attention the decoder reads the encoder's output in blocks of 256 frames,
/// unmasked, so frames past the audio context hold whatever an earlier transcription left
/// there. Sized contexts are therefore whole blocks; the whole window (1500 frames) reads 36
/// frames past its end, which are clean only in a state no sized context has written.
/// Plain attention reads exactly the audio context, so its state is never renewed.
struct Decoder {
    state: WhisperState,
    sized_context_used: bool,
}

pub struct Segments {
    texts: Vec<CString>,
    no_speech_probabilities: Vec<f32>,
    language: CString,
}

#[repr(C)]
pub struct ContextParams {
    pub n_threads: i32,
    pub flash_attention: bool,
}

#[repr(C)]
pub struct TranscriptionParams {
    pub initial_prompt: *const c_char,
    pub fit_audio_context: bool,
    pub cancel_flag: *const i32,
    pub language: *const c_char,
}

const SAMPLE_RATE: usize = 16_000;
/// Audio context frames per second of audio: 100 mel frames a second, halved by the encoder.
const AUDIO_CONTEXT_PER_SECOND: usize = 50;
/// Frames (2.6 s) added at least to a short recording's own length. The model learnt on 30 s
/// windows whose speech is followed by silence; with too little of it after the last word it
/// garbles that word or repeats the sentence.
const AUDIO_CONTEXT_MARGIN: usize = 128;
/// Block of frames the sized context is rounded up to (see `Decoder`).
const AUDIO_CONTEXT_STEP: usize = 256;
/// The language asked for when the caller names none, whisper.cpp's own default.
const DEFAULT_LANGUAGE: &str = "en";
/// Asks the engine to detect the spoken language.
const DETECT_LANGUAGE: &str = "auto";
/// The model's window: 30 s of audio, what one encoder pass reads.
const WINDOW_SAMPLES: usize = 30 * SAMPLE_RATE;
/// A recording longer than the window is cut in the quietest stretch of each window's last 5 s.
const CUT_SEARCH_SAMPLES: usize = 5 * SAMPLE_RATE;
/// The stretch (200 ms) whose energy places a cut: longer than the stillness inside a word (a
/// stop's closure), which is quieter than a pause filled with room noise.
const CUT_LEVEL_SAMPLES: usize = SAMPLE_RATE / 5;
/// The step (10 ms) the stretch moves in.
const CUT_STEP_SAMPLES: usize = SAMPLE_RATE / 100;

unsafe extern "C" fn forward_log(level: u32, text: *const c_char, _user: *mut c_void) {
    parlance_ffi::forward_engine_log("whisper", level, text);
}

fn install_logging() {
    static INSTALL: Once = Once::new();
    // SAFETY: the callback is a plain function that lives for the whole process.
    INSTALL.call_once(|| unsafe {
        whisper_rs_sys::whisper_log_set(Some(forward_log), std::ptr::null_mut());
    });
}

/// The size that ggml itself computes for a tensor type; none for an unknown type.
fn ggml_tensor_size(tensor_type: u32, elements: u64) -> Option<u64> {
    if tensor_type >= whisper_rs_sys::ggml_type_GGML_TYPE_COUNT {
        return None;
    }
    // SAFETY: both functions only look the type up in ggml's table; the type is in range.
    let (type_size, block) = unsafe {
        (
            whisper_rs_sys::ggml_type_size(tensor_type as _) as u64,
            whisper_rs_sys::ggml_blck_size(tensor_type as _),
        )
    };
    let block = u64::try_from(block).ok().filter(|b| *b > 0)?;
    if type_size == 0 || !elements.is_multiple_of(block) {
        return None;
    }
    (elements / block).checked_mul(type_size)
}

/// Loads the model; the error names the file so a log line is useful on its own.
fn create_context(model_path: &str, params: &ContextParams) -> Result<Context, String> {
    install_logging();
    let path = std::path::Path::new(model_path);
    if !path.is_file() {
        return Err(format!("model file not found: {model_path}"));
    }
    model_file::check_model_file(path, ggml_tensor_size)?;
    let mut context_params = WhisperContextParameters::default();
    context_params.use_gpu(false);
    context_params.flash_attn(params.flash_attention);
    let model = WhisperContext::new_with_params(model_path, context_params)
        .map_err(|e| format!("cannot load model {model_path}: {e}"))?;
    let state = model
        .create_state()
        .map_err(|e| format!("cannot prepare model {model_path}: {e}"))?;
    Ok(Context {
        model,
        state: Mutex::new(Decoder {
            state,
            sized_context_used: false,
        }),
        threads: Threads::resolve(params.n_threads),
        flash_attention: params.flash_attention,
    })
}

/// The audio context for `sample_count` samples: the recording plus a margin, or 0 (the
/// model's whole window) when that would not be smaller.
fn fitted_audio_context(sample_count: usize, model_audio_context: usize) -> usize {
    let frames = sample_count.div_ceil(SAMPLE_RATE / AUDIO_CONTEXT_PER_SECOND);
    let sized = (frames + AUDIO_CONTEXT_MARGIN).next_multiple_of(AUDIO_CONTEXT_STEP);
    if sized >= model_audio_context {
        0
    } else {
        sized
    }
}

/// Where to cut a recording into pieces of at most one window: the end of every piece, the
/// last at the recording's end. Each cut falls in the middle of the quietest 200 ms of the
/// window's last 5 s, the pause between words where there is one: the model leaves out a
/// sentence cut off at a piece's end.
fn piece_ends(samples: &[f32]) -> Vec<usize> {
    let energy = |start: usize| -> f32 {
        samples[start..start + CUT_LEVEL_SAMPLES]
            .iter()
            .map(|sample| sample * sample)
            .sum()
    };
    let mut ends = Vec::new();
    let mut start = 0;
    while samples.len() - start > WINDOW_SAMPLES {
        let search_end = start + WINDOW_SAMPLES - CUT_LEVEL_SAMPLES;
        let quietest = (search_end + CUT_LEVEL_SAMPLES - CUT_SEARCH_SAMPLES..=search_end)
            .step_by(CUT_STEP_SAMPLES)
            .min_by(|a, b| energy(*a).total_cmp(&energy(*b)))
            .unwrap_or(search_end);
        start = quietest + CUT_LEVEL_SAMPLES / 2;
        ends.push(start);
    }
    ends.push(samples.len());
    ends
}

/// The prompt's tokens, whole words dropped from its end until it fits `limit` tokens.
fn prompt_tokens(
    prompt: &str,
    limit: usize,
    tokenize: impl Fn(&str) -> Result<Vec<c_int>, String>,
) -> Result<Vec<c_int>, String> {
    // Every word takes at least one token: words past the limit's count never fit.
    let mut text = match prompt.split_whitespace().nth(limit) {
        Some(first_excess) => {
            let end = first_excess.as_ptr() as usize - prompt.as_ptr() as usize;
            prompt[..end].trim_end()
        }
        None => prompt.trim_end(),
    };
    loop {
        let tokens = tokenize(text)?;
        if tokens.len() <= limit {
            return Ok(tokens);
        }
        text = match text.rfind(char::is_whitespace) {
            Some(end) => text[..end].trim_end(),
            None => "",
        };
    }
}

struct Transcribed {
    text: String,
    no_speech_probability: f32,
}

/// The language to decode in: a Whisper code, or `None` to detect it. An English-only model
/// knows no other language, so detection there is English and another language an error.
fn decoding_language(requested: &str, multilingual: bool) -> Result<Option<&str>, String> {
    let requested = if requested.is_empty() {
        DEFAULT_LANGUAGE
    } else {
        requested
    };
    if requested == DETECT_LANGUAGE {
        return Ok((!multilingual).then_some(DEFAULT_LANGUAGE));
    }
    let known = whisper_rs::get_lang_id(requested).and_then(whisper_rs::get_lang_str);
    if known != Some(requested) {
        return Err(format!("unknown language: {requested}"));
    }
    if !multilingual && requested != DEFAULT_LANGUAGE {
        return Err(format!(
            "this model knows English only and cannot transcribe language {requested}"
        ));
    }
    Ok(Some(requested))
}

/// The engine's abort check: whether the caller's cancel flag has been raised.
unsafe extern "C" fn cancel_requested(flag: *mut c_void) -> bool {
    (*(flag as *const AtomicI32)).load(Ordering::Relaxed) != 0
}

/// Transcribes 16 kHz mono samples into the engine's segments.
fn transcribe(
    context: &Context,
    samples: &[f32],
    prompt: &str,
    fit_audio_context: bool,
    cancel_flag: Option<&AtomicI32>,
    language: &str,
) -> Result<(Vec<Transcribed>, String), String> {
    let multilingual = context.model.is_multilingual();
    let fixed_language = decoding_language(language, multilingual)?;
    if samples.is_empty() {
        return Ok((Vec::new(), fixed_language.unwrap_or(DEFAULT_LANGUAGE).to_owned()));
    }
    let mut decoder = context
        .state
        .lock()
        .unwrap_or_else(|poisoned| poisoned.into_inner());
    // whisper.cpp keeps at most half its text context of prompt, the previous-text marker
    // included; it would drop the excess from the front, the words a user listed first.
    let limit = usize::try_from(context.model.n_text_ctx() / 2 - 1).unwrap_or(0);
    // A token holds at least one byte, so the text's length in bytes is always room enough.
    let tokens = prompt_tokens(prompt, limit, |text| {
        context
            .model
            .tokenize(text, text.len() + 1)
            .map_err(|e| format!("cannot read the initial prompt: {e}"))
    })?;
    let model_audio_context = usize::try_from(context.model.model_n_audio_ctx()).unwrap_or(0);
    let mut transcribed = Vec::new();
    // The language detected in the first piece holds for the rest of the recording.
    let mut used_language = fixed_language.map(str::to_owned);
    let mut start = 0;
    for end in piece_ends(samples) {
        let piece = &samples[start..end];
        start = end;
        let audio_context = if fit_audio_context {
            fitted_audio_context(piece.len(), model_audio_context)
        } else {
            0
        };
        let language = transcribe_piece(
            context,
            &mut decoder,
            piece,
            &tokens,
            audio_context,
            cancel_flag,
            used_language.as_deref(),
        )?;
        used_language = Some(language);
        for segment in decoder.state.as_iter() {
            transcribed.push(Transcribed {
                text: segment
                    .to_str_lossy()
                    .map_err(|e| format!("cannot read transcription: {e}"))?
                    .into_owned(),
                no_speech_probability: segment.no_speech_probability(),
            });
        }
    }
    Ok((
        transcribed,
        used_language.unwrap_or_else(|| DEFAULT_LANGUAGE.to_owned()),
    ))
}

/// One piece of at most a window, its text left in the decoder's state as one segment. As one
/// segment the decoder reads the window once and stops; as several it moves on to the last
/// timestamp it wrote and encodes the window's rest again, almost doubling the work. (Without
/// timestamps it would stop as soon, but its no-speech probability no longer tells silence.)
/// `language`: the code to decode in, or `None` to detect it; the answer is the language used.
fn transcribe_piece(
    context: &Context,
    decoder: &mut Decoder,
    piece: &[f32],
    prompt: &[c_int],
    audio_context: usize,
    cancel_flag: Option<&AtomicI32>,
    language: Option<&str>,
) -> Result<String, String> {
    let mut params = FullParams::new(SamplingStrategy::Greedy { best_of: 5 });
    params.set_n_threads(context.threads.for_job() as c_int);
    params.set_single_segment(true);
    // Detection runs before whisper.cpp sizes the audio context of this call, on the context
    // the state last used: never less than a block (5.12 s), enough to tell the language.
    params.set_language(Some(language.unwrap_or(DETECT_LANGUAGE)));
    if !prompt.is_empty() {
        params.set_tokens(prompt);
    }
    if audio_context > 0 {
        decoder.sized_context_used |= context.flash_attention;
    } else if decoder.sized_context_used {
        decoder.state = context
            .model
            .create_state()
            .map_err(|e| format!("cannot prepare model: {e}"))?;
        decoder.sized_context_used = false;
    }
    params.set_audio_ctx(c_int::try_from(audio_context).unwrap_or(0));
    // whisper.cpp prints to stdout by default; the caller decides what to show.
    params.set_print_progress(false);
    params.set_print_realtime(false);
    params.set_print_special(false);
    params.set_print_timestamps(false);
    if let Some(flag) = cancel_flag {
        // SAFETY: the flag outlives the call (the caller's promise); the callback only reads it.
        unsafe {
            params.set_abort_callback(Some(cancel_requested));
            params.set_abort_callback_user_data(flag as *const AtomicI32 as *mut c_void);
        }
    }
    let finished = decoder.state.full(params, piece);
    if cancel_flag.is_some_and(|flag| flag.load(Ordering::Relaxed) != 0) {
        return Err("cancelled".to_owned());
    }
    finished.map_err(|e| format!("transcription failed: {e}"))?;
    Ok(match language {
        Some(code) => code.to_owned(),
        None => whisper_rs::get_lang_str(decoder.state.full_lang_id_from_state())
            .unwrap_or(DEFAULT_LANGUAGE)
            .to_owned(),
    })
}

#[no_mangle]
pub extern "C" fn parlance_whisper_context_default_params() -> ContextParams {
    ContextParams {
        n_threads: 0,
        // This ggml's flash attention computes one score at a time; the plain attention's matrix
        // products take a third less time at every length (most for the whole window), for a
        // few tens of megabytes more while a window is encoded.
        flash_attention: false,
    }
}

#[no_mangle]
pub extern "C" fn parlance_whisper_default_threads() -> i32 {
    resolve_threads(0)
}

#[no_mangle]
pub extern "C" fn parlance_whisper_note_processor_load() {
    let _ = guard(|| {
        parlance_ffi::processor_load::note_processor_load();
        Ok(())
    });
}

#[no_mangle]
pub extern "C" fn parlance_whisper_transcription_default_params() -> TranscriptionParams {
    TranscriptionParams {
        initial_prompt: std::ptr::null(),
        fit_audio_context: true,
        cancel_flag: std::ptr::null(),
        language: std::ptr::null(),
    }
}

/// # Safety
/// `model_path` is a NUL-terminated string; `error` is null or writable.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_context_create(
    model_path: *const c_char,
    params: ContextParams,
    error: *mut *mut c_char,
) -> *mut Context {
    create_handle(error, || {
        create_context(read_str(model_path, "model path")?, &params)
    })
}

/// # Safety
/// As `parlance_whisper_context_transcribe_with_params`.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_context_transcribe(
    context: *mut Context,
    samples: *const f32,
    sample_count: usize,
    result: *mut *mut Segments,
    error: *mut *mut c_char,
) -> c_int {
    parlance_whisper_context_transcribe_with_params(
        context,
        samples,
        sample_count,
        parlance_whisper_transcription_default_params(),
        result,
        error,
    )
}

/// # Safety
/// `context` comes from `parlance_whisper_context_create`; `samples` holds
/// `sample_count` floats (or is null with a count of 0); `params.initial_prompt` is null
/// or a NUL-terminated string; `result` is writable; `error` is null or writable.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_context_transcribe_with_params(
    context: *mut Context,
    samples: *const f32,
    sample_count: usize,
    params: TranscriptionParams,
    result: *mut *mut Segments,
    error: *mut *mut c_char,
) -> c_int {
    clear_error(error);
    if result.is_null() {
        set_error(error, "result is missing");
        return 1;
    }
    *result = std::ptr::null_mut();
    let outcome = guard(|| {
        let context = context.as_ref().ok_or("context is missing")?;
        if samples.is_null() && sample_count > 0 {
            return Err("samples are missing".to_owned());
        }
        let prompt = if params.initial_prompt.is_null() {
            ""
        } else {
            read_str(params.initial_prompt, "initial prompt")?
        };
        let audio = if sample_count == 0 {
            &[][..]
        } else {
            std::slice::from_raw_parts(samples, sample_count)
        };
        let cancel_flag = if params.cancel_flag.is_null() {
            None
        } else {
            Some(AtomicI32::from_ptr(params.cancel_flag.cast_mut()))
        };
        let language = if params.language.is_null() {
            ""
        } else {
            read_str(params.language, "language")?
        };
        let (segments, used_language) = transcribe(
            context,
            audio,
            prompt,
            params.fit_audio_context,
            cancel_flag,
            language,
        )?;
        let segments = segments
            .into_iter()
            .map(|segment| Ok((c_text(segment.text)?, segment.no_speech_probability)))
            .collect::<Result<Vec<_>, String>>()?;
        Ok((segments, c_text(used_language)?))
    });
    match outcome {
        Ok((segments, language)) => {
            let (texts, no_speech_probabilities) = segments.into_iter().unzip();
            *result = Box::into_raw(Box::new(Segments {
                texts,
                no_speech_probabilities,
                language,
            }));
            0
        }
        Err(message) => {
            set_error(error, &message);
            1
        }
    }
}

/// # Safety
/// `result` is null or comes from `parlance_whisper_context_transcribe`.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_result_count(result: *const Segments) -> usize {
    result.as_ref().map_or(0, |segments| segments.texts.len())
}

/// # Safety
/// `result` is null or comes from `parlance_whisper_context_transcribe`.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_result_text(
    result: *const Segments,
    index: usize,
) -> *const c_char {
    result
        .as_ref()
        .and_then(|segments| segments.texts.get(index))
        .map_or(std::ptr::null(), |text| text.as_ptr())
}

/// # Safety
/// `result` is null or comes from `parlance_whisper_context_transcribe`.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_result_no_speech_probability(
    result: *const Segments,
    index: usize,
) -> f32 {
    result
        .as_ref()
        .and_then(|segments| segments.no_speech_probabilities.get(index))
        .map_or(-1.0, |probability| *probability)
}

/// # Safety
/// `result` is null or comes from `parlance_whisper_context_transcribe`.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_result_language(result: *const Segments) -> *const c_char {
    result
        .as_ref()
        .map_or(std::ptr::null(), |segments| segments.language.as_ptr())
}

/// # Safety
/// `context` is null or comes from `parlance_whisper_context_create`.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_context_is_multilingual(context: *const Context) -> bool {
    context
        .as_ref()
        .is_some_and(|context| context.model.is_multilingual())
}

/// # Safety
/// `result` is null or comes from `parlance_whisper_context_transcribe`, freed once.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_result_free(result: *mut Segments) {
    free_handle(result);
}

/// # Safety
/// `context` is null or comes from `parlance_whisper_context_create`, freed once,
/// with no call on it still running.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_context_free(context: *mut Context) {
    free_handle(context);
}

/// # Safety
/// `text` is null or an error text from this library, freed once.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_string_free(text: *mut c_char) {
    parlance_ffi::string_free(text);
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn audio_context_covers_short_audio_with_margin() {
        const WINDOW: usize = 1500;
        let cases = [
            (SAMPLE_RATE / 10, 256),  // 0.1 s: 5 frames + margin, one block
            (3 * SAMPLE_RATE, 512),   // 150 frames + margin
            (10 * SAMPLE_RATE, 768),  // 500 frames + margin
            (23 * SAMPLE_RATE, 1280), // 1150 frames + margin, still inside the window
            (25 * SAMPLE_RATE, 0),    // the margin reaches past the window
            (30 * SAMPLE_RATE, 0),    // a whole window
            (90 * SAMPLE_RATE, 0),    // longer than one window
        ];
        for (samples, expected) in cases {
            let sized = fitted_audio_context(samples, WINDOW);
            assert_eq!(sized, expected, "{samples} samples");
            if sized > 0 {
                assert!(sized >= samples.div_ceil(320) + AUDIO_CONTEXT_MARGIN);
                assert_eq!(sized % AUDIO_CONTEXT_STEP, 0);
            }
        }
    }

    /// `seconds` of a steady tone with silent gaps at the given (start, length)
    /// seconds.
    fn recording(seconds: f64, gaps: &[(f64, f64)]) -> Vec<f32> {
        let sample = |s: f64| (s * SAMPLE_RATE as f64) as usize;
        let mut samples: Vec<f32> = (0..sample(seconds))
            .map(|i| 0.3 * (i as f32 * 0.07).sin())
            .collect();
        for (start, length) in gaps {
            samples[sample(*start)..sample(start + length)].fill(0.0);
        }
        samples
    }

    #[test]
    fn long_recordings_are_cut_in_their_pauses_into_pieces_of_one_window() {
        let seconds = |samples: usize| samples as f64 / SAMPLE_RATE as f64;
        let cases: [(&str, f64, &[(f64, f64)], &[(f64, f64)]); 6] = [
            // (case, length, silent gaps, the range each cut must fall in)
            ("shorter than the window", 12.0, &[], &[]),
            ("exactly the window", 30.0, &[], &[]),
            ("a pause before the window's end", 54.0, &[(27.0, 0.3)], &[(27.0, 27.3)]),
            ("the first of two pauses", 54.0, &[(26.0, 0.3), (28.5, 0.4)], &[(26.0, 26.3)]),
            (
                "a pause in each window",
                70.0,
                &[(29.0, 0.5), (56.0, 0.5)],
                &[(29.0, 29.5), (56.0, 56.5)],
            ),
            ("no pause at all", 65.0, &[], &[(25.0, 30.0), (50.0, 60.0)]),
        ];
        for (case, length, gaps, cut_ranges) in cases {
            let samples = recording(length, gaps);
            let ends = piece_ends(&samples);
            assert_eq!(ends.last(), Some(&samples.len()), "{case}");
            assert_eq!(ends.len(), cut_ranges.len() + 1, "{case}: {ends:?}");
            let mut start = 0;
            for (index, end) in ends.iter().enumerate() {
                assert!(end - start <= WINDOW_SAMPLES, "{case}: piece {index} too long");
                if let Some((first, last)) = cut_ranges.get(index) {
                    let cut = seconds(*end);
                    assert!(
                        (*first..=*last).contains(&cut),
                        "{case}: cut {index} at {cut} s, not in {first}..{last} s"
                    );
                }
                start = *end;
            }
        }
    }

    #[test]
    fn a_pause_of_room_noise_wins_over_a_still_moment_inside_a_word() {
        let second = |s: f64| (s * SAMPLE_RATE as f64) as usize;
        let mut samples = recording(54.0, &[(27.5, 0.05)]);
        for (i, sample) in samples[second(26.0)..second(26.6)].iter_mut().enumerate() {
            *sample = 0.002 * (i as f32 * 0.31).sin();
        }
        let ends = piece_ends(&samples);
        assert_eq!(ends.len(), 2, "{ends:?}");
        let cut = ends[0] as f64 / SAMPLE_RATE as f64;
        assert!((26.0..=26.6).contains(&cut), "cut at {cut} s");
    }

    fn word_tokens(text: &str) -> Result<Vec<c_int>, String> {
        Ok(text
            .split_whitespace()
            .map(|word| word.len() as c_int)
            .collect())
    }

    #[test]
    fn prompt_keeps_whole_leading_words_within_limit() {
        let cases = [
            ("", 3, vec![]),
            ("Kaitlyn Zentrix", 3, vec![7, 7]),
            ("Kaitlyn Zentrix Qubitron Bryony", 3, vec![7, 7, 8]),
            ("Kaitlyn\tZentrix\nQubitron  ", 2, vec![7, 7]),
            ("Kaitlyn", 0, vec![]),
            // Words of any script are cut whole, never inside a character.
            ("Größe Straße Ärger", 2, vec![7, 7]),
            ("Новосибирск\u{3000}東京 Ärger", 2, vec![22, 6]),
        ];
        for (prompt, limit, expected) in cases {
            assert_eq!(
                prompt_tokens(prompt, limit, word_tokens).unwrap(),
                expected,
                "{prompt:?} within {limit}"
            );
        }
    }

    #[test]
    fn decoding_language_follows_the_model() {
        let cases: [(&str, bool, Result<Option<&str>, ()>); 8] = [
            ("", true, Ok(Some("en"))),
            ("auto", true, Ok(None)),
            ("de", true, Ok(Some("de"))),
            ("auto", false, Ok(Some("en"))),
            ("en", false, Ok(Some("en"))),
            ("de", false, Err(())),
            ("xx", true, Err(())),
            ("german", true, Err(())),
        ];
        for (requested, multilingual, expected) in cases {
            assert_eq!(
                decoding_language(requested, multilingual).map_err(|_| ()),
                expected,
                "{requested:?}, multilingual {multilingual}"
            );
        }
    }

    #[test]
    fn prompt_tokenizer_failure_is_reported() {
        let failing = |_: &str| -> Result<Vec<c_int>, String> { Err("bad text".to_owned()) };
        assert_eq!(
            prompt_tokens("word", 10, failing),
            Err("bad text".to_owned())
        );
    }
}
