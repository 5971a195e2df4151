//! C interface of the local language model: llama.cpp through llama-cpp-2.
//! See include/parlance_llm.h for the contract.

use std::ffi::{c_char, c_int, c_void};
use std::num::NonZeroU32;
use std::sync::atomic::{AtomicU64, Ordering};
use std::sync::{Mutex, OnceLock};
use std::time::Instant;

use llama_cpp_2::context::params::LlamaContextParams;
use llama_cpp_2::context::LlamaContext;
use llama_cpp_2::llama_backend::LlamaBackend;
use llama_cpp_2::llama_batch::LlamaBatch;
use llama_cpp_2::model::params::LlamaModelParams;
use llama_cpp_2::model::LlamaModel;
use llama_cpp_2::sampling::LlamaSampler;
use llama_cpp_2::token::LlamaToken;
use parlance_ffi::{
    c_text, clear_error, create_handle, free_handle, guard, read_str, resolve_threads, set_error,
    Threads,
};

mod reasoning;
use reasoning::strip_reasoning;

const STOP_SEQUENCE: &[u8] = b"<|im_end|>";
const DEFAULT_CONTEXT_TOKENS: u32 = 4096;
const PROMPT_BATCH_TOKENS: usize = 512;
/// Prompts are evaluated in blocks of this many tokens from their start, and kept only in
/// whole blocks: a token's numbers depend on the batch it is evaluated in, so a prompt read
/// partly from the kept context gives the reply of a fresh one only when both read it in the
/// same blocks.
const KEPT_BLOCK_TOKENS: usize = 16;

const GENERATE_OK: c_int = 0;
const GENERATE_FAILED: c_int = 1;
const GENERATE_CANCELLED: c_int = 2;

#[repr(C)]
pub struct ModelParams {
    pub n_threads: i32,
    pub context_tokens: u32,
}

#[repr(C)]
#[derive(Clone, Copy)]
pub struct GenerationParams {
    pub seed: u32,
    pub top_k: i32,
    pub top_p: f32,
    pub temperature: f32,
    pub repeat_penalty: f32,
    pub repeat_last_n: i32,
    pub max_tokens: i32,
}

#[repr(C)]
#[derive(Default, Clone, Copy)]
pub struct GenerationStats {
    pub prompt_tokens: i32,
    pub reply_tokens: i32,
    pub first_token_seconds: f64,
    pub total_seconds: f64,
    pub reused_prompt_tokens: i32,
}

/// The context of the last generation, kept with what it has evaluated so that the next one
/// evaluates only where its prompt starts to differ: a polish's instructions stay the same
/// from one dictation to the next, its recent dictations and the user's message do not.
struct KeptContext {
    // Borrows `Model::model`, which outlives it: `Model` declares it first, so drops it first.
    context: LlamaContext<'static>,
    // The tokens whose keys and values the context holds, position by position.
    tokens: Vec<LlamaToken>,
    // The threads the context was made for; llama-cpp-2 cannot change them afterwards.
    threads: i32,
}

pub struct Model {
    // Serialises generations; holds the kept context once the first one has made it.
    kept: Mutex<Option<KeptContext>>,
    model: LlamaModel,
    // Each generate call takes a ticket; cancel marks every ticket issued so far as
    // cancelled, which reaches both the running call and the ones waiting for the lock.
    tickets_issued: AtomicU64,
    cancelled_below: AtomicU64,
    threads: Threads,
    context_tokens: u32,
}

enum GenerateError {
    Cancelled,
    Failed(String),
    // The reply reached a limit before its end; the measurements still tell how far it got.
    CutOff(String, GenerationStats),
}

impl From<String> for GenerateError {
    fn from(message: String) -> Self {
        GenerateError::Failed(message)
    }
}

struct Generation {
    pub reply: String,
    pub stats: GenerationStats,
}

unsafe extern "C" fn forward_log(level: u32, text: *const c_char, _user: *mut c_void) {
    parlance_ffi::forward_engine_log("llm", level, text);
}

/// llama.cpp's backend may be initialised once per process; every model shares it.
fn backend() -> Result<&'static LlamaBackend, String> {
    static BACKEND: OnceLock<Result<LlamaBackend, String>> = OnceLock::new();
    BACKEND
        .get_or_init(|| {
            // SAFETY: the callback is a plain function that lives for the whole process.
            unsafe { llama_cpp_sys_2::llama_log_set(Some(forward_log), std::ptr::null_mut()) };
            LlamaBackend::init().map_err(|e| format!("cannot start llama.cpp: {e}"))
        })
        .as_ref()
        .map_err(Clone::clone)
}

fn default_generation_params() -> GenerationParams {
    GenerationParams {
        seed: u32::MAX,
        top_k: 40,
        top_p: 0.95,
        temperature: 0.8,
        repeat_penalty: 1.2,
        repeat_last_n: 64,
        max_tokens: 2048,
    }
}

fn load_model(model_path: &str, params: &ModelParams) -> Result<Model, String> {
    let backend = backend()?;
    if !std::path::Path::new(model_path).is_file() {
        return Err(format!("model file not found: {model_path}"));
    }
    let model = LlamaModel::load_from_file(backend, model_path, &LlamaModelParams::default())
        .map_err(|e| format!("cannot load model {model_path}: {e}"))?;
    let requested = if params.context_tokens == 0 {
        DEFAULT_CONTEXT_TOKENS
    } else {
        params.context_tokens
    };
    let trained = model.n_ctx_train();
    let context_tokens = if trained > 0 {
        requested.min(trained)
    } else {
        requested
    };
    Ok(Model {
        kept: Mutex::new(None),
        model,
        tickets_issued: AtomicU64::new(0),
        cancelled_below: AtomicU64::new(0),
        threads: Threads::resolve(params.n_threads),
        context_tokens,
    })
}

impl Model {
    fn cancel(&self) {
        let issued = self.tickets_issued.load(Ordering::SeqCst);
        self.cancelled_below.fetch_max(issued, Ordering::SeqCst);
    }

    fn generate(
        &self,
        system_prompt: &str,
        user_message: &str,
        params: &GenerationParams,
    ) -> Result<Generation, GenerateError> {
        let ticket = self.tickets_issued.fetch_add(1, Ordering::SeqCst);
        let is_cancelled = || ticket < self.cancelled_below.load(Ordering::SeqCst);
        let mut kept = self.kept.lock().unwrap_or_else(|poisoned| {
            // A panic in the middle of an evaluation leaves the cache in no known state.
            let mut kept = poisoned.into_inner();
            *kept = None;
            self.kept.clear_poison();
            kept
        });
        let started = Instant::now();
        if is_cancelled() {
            return Err(GenerateError::Cancelled);
        }

        let prompt = self.chat_prompt(system_prompt, user_message);
        let n_ctx = self.context_tokens as usize;
        if prompt.len() >= n_ctx {
            return Err(GenerateError::Failed(format!(
                "the prompt has {} tokens, the context holds {n_ctx}",
                prompt.len()
            )));
        }
        let threads = self.threads.for_job();
        if kept.as_ref().is_some_and(|kept| kept.threads != threads) {
            *kept = None;
        }
        let kept = match kept.as_mut() {
            Some(kept) => kept,
            None => kept.insert(self.new_kept_context(threads)?),
        };
        // The last prompt token is evaluated again even when all of it is kept: its logits
        // choose the first reply token.
        let matching = kept
            .tokens
            .iter()
            .zip(&prompt)
            .take_while(|(kept, wanted)| kept == wanted)
            .count()
            .min(prompt.len() - 1);
        let reused = matching / KEPT_BLOCK_TOKENS * KEPT_BLOCK_TOKENS;
        if kept
            .context
            .clear_kv_cache_seq(Some(0), Some(reused as u32), None)
            != Ok(true)
        {
            kept.context.clear_kv_cache();
            kept.tokens.clear();
            return Err(GenerateError::Failed(
                "cannot drop the previous prompt's end".to_owned(),
            ));
        }
        kept.tokens.truncate(reused);

        let mut batch = LlamaBatch::new(PROMPT_BATCH_TOKENS, 1);
        for chunk in prompt[reused..].chunks(KEPT_BLOCK_TOKENS) {
            if is_cancelled() {
                return Err(GenerateError::Cancelled);
            }
            batch.clear();
            for token in chunk {
                let position = kept.tokens.len() + batch.n_tokens() as usize;
                let wants_logits = position + 1 == prompt.len();
                batch
                    .add(*token, position as i32, &[0], wants_logits)
                    .map_err(|e| format!("cannot queue the prompt: {e}"))?;
            }
            kept.evaluate(&mut batch, chunk)
                .map_err(|e| format!("cannot read the prompt: {e}"))?;
        }

        let vocab = self.model.vocab();
        let mut sampler = LlamaSampler::chain_simple([
            LlamaSampler::penalties(
                self.model.n_vocab(),
                params.repeat_last_n,
                params.repeat_penalty,
                0.0,
                0.0,
            ),
            LlamaSampler::top_k(params.top_k),
            LlamaSampler::top_p(params.top_p, 1),
            LlamaSampler::temp(params.temperature),
            LlamaSampler::dist(params.seed),
        ]);

        let mut reply = Vec::new();
        let mut stats = GenerationStats {
            prompt_tokens: prompt.len() as i32,
            reused_prompt_tokens: reused as i32,
            ..Default::default()
        };
        let mut position = prompt.len();
        let mut logits_index = batch.n_tokens() - 1;
        // Only a reply the model ended itself is whole; one cut off by a limit would drop the
        // end of the user's text.
        let mut ended = false;
        while stats.reply_tokens < params.max_tokens {
            if is_cancelled() {
                return Err(GenerateError::Cancelled);
            }
            // Sampling also feeds the token to the penalty window, so it covers the
            // reply only: a rewrite must be free to repeat the user's own words.
            let token = sampler.sample(&kept.context, logits_index);
            stats.reply_tokens += 1;
            if stats.reply_tokens == 1 {
                stats.first_token_seconds = started.elapsed().as_secs_f64();
            }
            if vocab.is_eog(token) {
                ended = true;
                break;
            }
            vocab.token_to_piece_into(token, &mut reply, true, None);
            if let Some(stop) = find(&reply, STOP_SEQUENCE) {
                reply.truncate(stop);
                ended = true;
                break;
            }
            if position + 1 >= n_ctx {
                stats.total_seconds = started.elapsed().as_secs_f64();
                return Err(GenerateError::CutOff(
                    format!("the reply was cut off at the context limit of {n_ctx} tokens"),
                    stats,
                ));
            }
            batch.clear();
            batch
                .add(token, position as i32, &[0], true)
                .map_err(|e| format!("cannot queue a token: {e}"))?;
            kept.evaluate(&mut batch, &[token])
                .map_err(|e| format!("cannot generate: {e}"))?;
            position += 1;
            logits_index = 0;
        }
        if !ended {
            stats.total_seconds = started.elapsed().as_secs_f64();
            return Err(GenerateError::CutOff(
                format!(
                    "the reply was cut off at the limit of {} tokens",
                    params.max_tokens
                ),
                stats,
            ));
        }
        stats.total_seconds = started.elapsed().as_secs_f64();
        Ok(Generation {
            reply: strip_reasoning(&String::from_utf8_lossy(&reply)),
            stats,
        })
    }

    fn new_kept_context(&self, threads: i32) -> Result<KeptContext, String> {
        let context_params = LlamaContextParams::default()
            .with_n_ctx(NonZeroU32::new(self.context_tokens))
            .with_n_batch(PROMPT_BATCH_TOKENS as u32)
            .with_n_threads(threads)
            .with_n_threads_batch(threads);
        let context = self
            .model
            .new_context(backend()?, context_params)
            .map_err(|e| format!("cannot create a context: {e}"))?;
        // SAFETY: the context lives in `self.kept`, which is dropped before `self.model`.
        let context =
            unsafe { std::mem::transmute::<LlamaContext<'_>, LlamaContext<'static>>(context) };
        Ok(KeptContext {
            context,
            tokens: Vec::new(),
            threads,
        })
    }

    /// ChatML turns for one system prompt and one user message, ending where the
    /// assistant's turn begins. The caller's texts are tokenised as plain text so that
    /// control tokens typed into them stay text.
    fn chat_prompt(&self, system_prompt: &str, user_message: &str) -> Vec<LlamaToken> {
        let vocab = self.model.vocab();
        let parts: [(&str, bool); 5] = [
            ("<|im_start|>system\n", true),
            (system_prompt, false),
            ("<|im_end|>\n<|im_start|>user\n", true),
            (user_message, false),
            ("<|im_end|>\n<|im_start|>assistant\n", true),
        ];
        let mut tokens = Vec::new();
        if vocab.should_add_bos() {
            tokens.push(vocab.bos());
        }
        for (text, is_template) in parts {
            tokens.extend(vocab.tokenize(text.as_bytes(), false, is_template));
        }
        tokens
    }
}

impl KeptContext {
    /// Evaluates `batch`, which holds `tokens` at the positions after the kept ones. A failed
    /// evaluation leaves the cache in no known state, so all of it is dropped.
    fn evaluate(
        &mut self,
        batch: &mut LlamaBatch,
        tokens: &[LlamaToken],
    ) -> Result<(), llama_cpp_2::DecodeError> {
        if let Err(error) = self.context.decode(batch) {
            self.context.clear_kv_cache();
            self.tokens.clear();
            return Err(error);
        }
        self.tokens.extend_from_slice(tokens);
        Ok(())
    }
}

fn find(haystack: &[u8], needle: &[u8]) -> Option<usize> {
    haystack
        .windows(needle.len())
        .position(|window| window == needle)
}

#[no_mangle]
pub extern "C" fn parlance_llm_model_default_params() -> ModelParams {
    ModelParams {
        n_threads: 0,
        context_tokens: 0,
    }
}

#[no_mangle]
pub extern "C" fn parlance_llm_default_threads() -> i32 {
    resolve_threads(0)
}

#[no_mangle]
pub extern "C" fn parlance_llm_note_processor_load() {
    let _ = guard(|| {
        parlance_ffi::processor_load::note_processor_load();
        Ok(())
    });
}

#[no_mangle]
pub extern "C" fn parlance_llm_generation_default_params() -> GenerationParams {
    default_generation_params()
}

/// # Safety
/// `model_path` is a NUL-terminated string; `error` is null or writable.
#[no_mangle]
pub unsafe extern "C" fn parlance_llm_model_load(
    model_path: *const c_char,
    params: ModelParams,
    error: *mut *mut c_char,
) -> *mut Model {
    create_handle(error, || {
        load_model(read_str(model_path, "model path")?, &params)
    })
}

/// # Safety
/// `model` comes from `parlance_llm_model_load`; the texts are NUL-terminated;
/// `reply` is writable; `stats` and `error` are null or writable.
#[no_mangle]
pub unsafe extern "C" fn parlance_llm_model_generate(
    model: *mut Model,
    system_prompt: *const c_char,
    user_message: *const c_char,
    params: GenerationParams,
    reply: *mut *mut c_char,
    stats: *mut GenerationStats,
    error: *mut *mut c_char,
) -> c_int {
    clear_error(error);
    if reply.is_null() {
        set_error(error, "reply is missing");
        return GENERATE_FAILED;
    }
    *reply = std::ptr::null_mut();
    let outcome = guard(|| {
        let model = model.as_ref().ok_or("model is missing")?;
        let system_prompt = read_str(system_prompt, "system prompt")?;
        let user_message = read_str(user_message, "user message")?;
        Ok(model
            .generate(system_prompt, user_message, &params)
            .and_then(|generation| Ok((c_text(generation.reply)?, generation.stats))))
    });
    match outcome {
        Ok(Ok((text, generation_stats))) => {
            if let Some(stats) = stats.as_mut() {
                *stats = generation_stats;
            }
            *reply = text.into_raw();
            GENERATE_OK
        }
        Ok(Err(GenerateError::Cancelled)) => {
            set_error(error, "generation cancelled");
            GENERATE_CANCELLED
        }
        Ok(Err(GenerateError::CutOff(message, generation_stats))) => {
            if let Some(stats) = stats.as_mut() {
                *stats = generation_stats;
            }
            set_error(error, &message);
            GENERATE_FAILED
        }
        Ok(Err(GenerateError::Failed(message))) | Err(message) => {
            set_error(error, &message);
            GENERATE_FAILED
        }
    }
}

/// # Safety
/// `model` is null or comes from `parlance_llm_model_load`.
#[no_mangle]
pub unsafe extern "C" fn parlance_llm_model_cancel(model: *mut Model) {
    if let Some(model) = model.as_ref() {
        model.cancel();
    }
}

/// # Safety
/// `model` is null or comes from `parlance_llm_model_load`, freed once, with no
/// generation running or waiting on it.
#[no_mangle]
pub unsafe extern "C" fn parlance_llm_model_free(model: *mut Model) {
    free_handle(model);
}

/// # Safety
/// `text` is null or a text from this library, freed once.
#[no_mangle]
pub unsafe extern "C" fn parlance_llm_string_free(text: *mut c_char) {
    parlance_ffi::string_free(text);
}
