//! C interface of the speech recogniser: whisper.cpp through whisper-rs.
//! See include/parlance_whisper.h for the contract.

use std::ffi::{c_char, c_int, c_void, CString};
use std::sync::{Mutex, Once};

mod model_file;

use parlance_ffi::{
    clear_error, create_handle, free_handle, guard, into_c_string, read_str, resolve_threads,
    set_error,
};
use whisper_rs::{
    FullParams, SamplingStrategy, WhisperContext, WhisperContextParameters, WhisperState,
};

pub struct Context {
    // The state holds the context alive through a shared reference inside whisper-rs.
    state: Mutex<WhisperState>,
    n_threads: i32,
}

pub struct Segments {
    texts: Vec<CString>,
}

#[repr(C)]
pub struct ContextParams {
    pub n_threads: i32,
}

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

/// Loads the model; the error names the file so a log line is useful on its own.
fn create_context(model_path: &str, params: &ContextParams) -> Result<Context, String> {
    install_logging();
    let path = std::path::Path::new(model_path);
    if !path.is_file() {
        return Err(format!("model file not found: {model_path}"));
    }
    model_file::check_model_file(path, model_file::ggml_tensor_size)?;
    let mut context_params = WhisperContextParameters::default();
    context_params.use_gpu(false);
    let context = WhisperContext::new_with_params(model_path, context_params)
        .map_err(|e| format!("cannot load model {model_path}: {e}"))?;
    let state = context
        .create_state()
        .map_err(|e| format!("cannot prepare model {model_path}: {e}"))?;
    Ok(Context {
        state: Mutex::new(state),
        n_threads: resolve_threads(params.n_threads),
    })
}

/// Transcribes 16 kHz mono samples into the engine's segment texts.
fn transcribe(context: &Context, samples: &[f32]) -> Result<Vec<String>, String> {
    if samples.is_empty() {
        return Ok(Vec::new());
    }
    let mut state = context
        .state
        .lock()
        .unwrap_or_else(|poisoned| poisoned.into_inner());
    let mut params = FullParams::new(SamplingStrategy::Greedy { best_of: 5 });
    params.set_n_threads(context.n_threads as c_int);
    // whisper.cpp prints to stdout by default; the caller decides what to show.
    params.set_print_progress(false);
    params.set_print_realtime(false);
    params.set_print_special(false);
    params.set_print_timestamps(false);
    state
        .full(params, samples)
        .map_err(|e| format!("transcription failed: {e}"))?;
    let segments = state
        .as_iter()
        .map(|segment| segment.to_str_lossy().map(|text| text.into_owned()))
        .collect::<Result<Vec<_>, _>>()
        .map_err(|e| format!("cannot read transcription: {e}"))?;
    Ok(segments)
}

#[no_mangle]
pub extern "C" fn parlance_whisper_context_default_params() -> ContextParams {
    ContextParams { n_threads: 0 }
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
/// `context` comes from `parlance_whisper_context_create`; `samples` holds
/// `sample_count` floats (or is null with a count of 0); `result` is writable;
/// `error` is null or writable.
#[no_mangle]
pub unsafe extern "C" fn parlance_whisper_context_transcribe(
    context: *mut Context,
    samples: *const f32,
    sample_count: usize,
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
        let audio = if sample_count == 0 {
            &[][..]
        } else {
            std::slice::from_raw_parts(samples, sample_count)
        };
        transcribe(context, audio)
    });
    match outcome {
        Ok(texts) => {
            let texts = texts.into_iter().map(into_c_string).collect();
            *result = Box::into_raw(Box::new(Segments { texts }));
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
