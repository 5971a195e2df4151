//! Helpers shared by the engines' C interfaces: error texts handed to C, panic
//! containment at the boundary, C string conversion and the default thread count.

use std::ffi::{c_char, CStr, CString};
use std::panic::{catch_unwind, AssertUnwindSafe};

/// Stores `message` in `*error` as a C string the caller frees with `string_free`.
///
/// # Safety
/// `error` is null or points to writable storage for one pointer.
pub unsafe fn set_error(error: *mut *mut c_char, message: &str) {
    if error.is_null() {
        return;
    }
    // Interior NUL bytes would cut the text short; C callers read up to the first one.
    let text = CString::new(message.replace('\0', " ")).unwrap_or_default();
    *error = text.into_raw();
}

/// Clears `*error` so a caller never reads a stale text after a successful call.
///
/// # Safety
/// `error` is null or points to writable storage for one pointer.
pub unsafe fn clear_error(error: *mut *mut c_char) {
    if !error.is_null() {
        *error = std::ptr::null_mut();
    }
}

/// Creates a handle for C from `create`: the new object, or null with `*error` describing
/// why (a panic included).
///
/// # Safety
/// `error` is null or points to writable storage for one pointer.
pub unsafe fn create_handle<T>(
    error: *mut *mut c_char,
    create: impl FnOnce() -> Result<T, String>,
) -> *mut T {
    clear_error(error);
    match guard(create) {
        Ok(object) => Box::into_raw(Box::new(object)),
        Err(message) => {
            set_error(error, &message);
            std::ptr::null_mut()
        }
    }
}

/// Frees a handle made by `create_handle`; null is ignored.
///
/// # Safety
/// `handle` is null or came from `create_handle` with the same `T`, and is freed once.
pub unsafe fn free_handle<T>(handle: *mut T) {
    if !handle.is_null() {
        drop(Box::from_raw(handle));
    }
}

/// Runs `body`, turning a Rust panic into an error instead of unwinding into C.
pub fn guard<T>(body: impl FnOnce() -> Result<T, String>) -> Result<T, String> {
    catch_unwind(AssertUnwindSafe(body)).unwrap_or_else(|payload| {
        let reason = payload
            .downcast_ref::<&str>()
            .map(|text| (*text).to_owned())
            .or_else(|| payload.downcast_ref::<String>().cloned())
            .unwrap_or_else(|| "unknown panic".to_owned());
        Err(format!("internal error: {reason}"))
    })
}

/// Reads a UTF-8 C string argument; `what` names it in the error.
///
/// # Safety
/// `text` is null or a NUL-terminated string.
pub unsafe fn read_str<'a>(text: *const c_char, what: &str) -> Result<&'a str, String> {
    if text.is_null() {
        return Err(format!("{what} is missing"));
    }
    CStr::from_ptr(text)
        .to_str()
        .map_err(|_| format!("{what} is not valid UTF-8"))
}

/// Hands a Rust string to C. A text with a NUL byte inside is refused: C would read it only
/// up to that byte, silently losing the rest.
pub fn c_text(text: String) -> Result<CString, String> {
    CString::new(text).map_err(|e| {
        format!(
            "the engine's text holds a NUL character at byte {}",
            e.nul_position()
        )
    })
}

/// Frees a string created by this crate.
///
/// # Safety
/// `text` is null or was returned by `set_error` / `c_text(..)?.into_raw()`.
pub unsafe fn string_free(text: *mut c_char) {
    if !text.is_null() {
        drop(CString::from_raw(text));
    }
}

/// Thread count when the caller leaves the choice to the engine: half the machine's cores,
/// one to four. ggml's threads spin at every step of a graph; when they outnumber the free
/// cores (a busy desktop, the other engine running) a step waits for a whole scheduler time
/// slice, and generation becomes tens of times slower.
pub fn resolve_threads(requested: i32) -> i32 {
    if requested > 0 {
        return requested;
    }
    let cores = std::thread::available_parallelism().map_or(1, |n| n.get());
    i32::try_from((cores / 2).clamp(1, 4)).unwrap_or(1)
}

/// Forwards one line of ggml-style engine logging to standard error when its level
/// reaches the threshold named by PARLANCE_ENGINE_LOG ("debug", "info", "warn" or
/// "error"; warnings by default). Levels follow ggml: 1 debug, 2 info, 3 warn,
/// 4 error, 5 continuation of the previous line. The engines call it from C, so nothing
/// in it may unwind: a panic (standard error closed, say) drops the line.
///
/// # Safety
/// `text` is null or a NUL-terminated string.
pub unsafe fn forward_engine_log(engine: &str, level: u32, text: *const c_char) {
    let _ = catch_unwind(AssertUnwindSafe(|| write_engine_log(engine, level, text)));
}

unsafe fn write_engine_log(engine: &str, level: u32, text: *const c_char) {
    use std::io::Write;
    use std::sync::atomic::{AtomicU32, Ordering};
    use std::sync::OnceLock;
    const CONTINUATION: u32 = 5;
    static THRESHOLD: OnceLock<u32> = OnceLock::new();
    static LAST_LEVEL: AtomicU32 = AtomicU32::new(0);

    if text.is_null() {
        return;
    }
    let threshold = *THRESHOLD.get_or_init(|| {
        match std::env::var("PARLANCE_ENGINE_LOG")
            .unwrap_or_default()
            .as_str()
        {
            "debug" => 1,
            "info" => 2,
            "error" => 4,
            _ => 3,
        }
    });
    let effective = if level == CONTINUATION {
        LAST_LEVEL.load(Ordering::Relaxed)
    } else {
        LAST_LEVEL.store(level, Ordering::Relaxed);
        level
    };
    if effective < threshold {
        return;
    }
    let line = CStr::from_ptr(text).to_string_lossy();
    // A failed write is no reason to stop the engine.
    let _ = if level == CONTINUATION {
        write!(std::io::stderr(), "{line}")
    } else {
        write!(std::io::stderr(), "[{engine}] {line}")
    };
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn text_with_nul_is_refused_not_cut() {
        assert_eq!(
            c_text("plain text".to_owned()).unwrap().as_bytes(),
            b"plain text"
        );
        let refused = c_text("before\0after".to_owned()).unwrap_err();
        assert!(refused.contains("NUL"), "{refused}");
        assert!(refused.contains('6'), "{refused}");
    }

    #[test]
    fn guard_turns_panic_into_error() {
        let outcome: Result<(), String> = guard(|| panic!("broken invariant"));
        assert_eq!(outcome, Err("internal error: broken invariant".to_owned()));
    }
}
