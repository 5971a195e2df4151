//! Helpers shared by the engines' C interfaces: error texts handed to C, panic
//! containment at the boundary, C string conversion and the default thread count.

use std::ffi::{c_char, CStr, CString};
use std::panic::{catch_unwind, AssertUnwindSafe};

pub mod processor_load;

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

/// The most threads the engines take on their own: past eight, a transcription or a polish of
/// a dictation gains little from more cores, and the rest of the desktop keeps some.
const MAX_DEFAULT_THREADS: usize = 8;

/// Thread count for one transcription or generation: `requested` when positive, else
/// PARLANCE_THREADS when it holds a positive number, else the machine's physical cores (SMT
/// siblings share one core's arithmetic units, so they add spinning threads but no speed), at
/// most eight and no more than the processors this process may run on.
pub fn resolve_threads(requested: i32) -> i32 {
    match Threads::resolve(requested) {
        Threads::Fixed(threads) | Threads::Adaptive(threads) => threads,
    }
}

/// The threads of a loaded model: a number fixed by the caller or PARLANCE_THREADS, or the
/// default of resolve_threads, which each job lowers to the processors other programs leave
/// idle (see processor_load).
#[derive(Clone, Copy, Debug, PartialEq)]
pub enum Threads {
    Fixed(i32),
    Adaptive(i32),
}

impl Threads {
    pub fn resolve(requested: i32) -> Threads {
        if requested > 0 {
            return Threads::Fixed(requested);
        }
        if let Some(threads) = std::env::var("PARLANCE_THREADS")
            .ok()
            .and_then(|value| value.trim().parse::<i32>().ok())
            .filter(|threads| *threads > 0)
        {
            return Threads::Fixed(threads);
        }
        let cpuinfo = std::fs::read_to_string("/proc/cpuinfo").unwrap_or_default();
        let available = std::thread::available_parallelism().map_or(1, |n| n.get());
        Threads::Adaptive(default_threads(&cpuinfo, available))
    }

    /// The threads for a job starting now.
    pub fn for_job(self) -> i32 {
        match self {
            Threads::Fixed(threads) => threads,
            Threads::Adaptive(most) => processor_load::threads_for_job(most),
        }
    }
}

/// The default thread count for a machine described by `cpuinfo` (the text of /proc/cpuinfo)
/// on which the process may run on `available` logical processors.
pub fn default_threads(cpuinfo: &str, available: usize) -> i32 {
    let cores = physical_cores(cpuinfo).unwrap_or(available).min(available);
    i32::try_from(cores.clamp(1, MAX_DEFAULT_THREADS)).unwrap_or(1)
}

/// Distinct cores (package and core id pairs) listed in /proc/cpuinfo text; none when it names
/// no core ids (some architectures leave them out).
pub fn physical_cores(cpuinfo: &str) -> Option<usize> {
    let mut cores = std::collections::BTreeSet::new();
    for processor in cpuinfo.split("\n\n") {
        let field = |name: &str| {
            processor.lines().find_map(|line| {
                let (key, value) = line.split_once(':')?;
                (key.trim() == name).then(|| value.trim().to_owned())
            })
        };
        if let Some(core) = field("core id") {
            cores.insert((field("physical id").unwrap_or_default(), core));
        }
    }
    (!cores.is_empty()).then_some(cores.len())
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

    /// /proc/cpuinfo text for `packages` packages of `cores` cores with `threads` threads each.
    fn cpuinfo(packages: usize, cores: usize, threads: usize) -> String {
        let mut text = String::new();
        let mut processor = 0;
        for package in 0..packages {
            for _ in 0..threads {
                for core in 0..cores {
                    text += &format!(
                        "processor\t: {processor}\nmodel name\t: Test CPU\nphysical id\t: {package}\n\
                         siblings\t: {}\ncore id\t\t: {core}\ncpu cores\t: {cores}\n\n",
                        cores * threads
                    );
                    processor += 1;
                }
            }
        }
        text
    }

    #[test]
    fn default_threads_are_physical_cores_up_to_eight() {
        let cases = [
            // (logical processors, packages, cores per package, threads per core, expected)
            (1, 1, 1, 1, 1),
            (2, 1, 2, 1, 2),
            (2, 1, 1, 2, 1),
            (4, 1, 4, 1, 4),
            (4, 1, 2, 2, 2),
            (16, 1, 16, 1, 8),
            (16, 1, 8, 2, 8),
            (16, 2, 4, 2, 8),
            (16, 2, 2, 4, 4),
        ];
        for (logical, packages, cores, threads, expected) in cases {
            let text = cpuinfo(packages, cores, threads);
            assert_eq!(text.matches("processor").count(), logical);
            assert_eq!(
                default_threads(&text, logical),
                expected,
                "{logical} logical: {packages}x{cores} cores, {threads} threads each"
            );
        }
    }

    #[test]
    fn default_threads_without_core_ids_or_with_fewer_processors_allowed() {
        let without_core_ids = "processor\t: 0\nBogoMIPS\t: 50.00\n\nprocessor\t: 1\nBogoMIPS\t: 50.00\n";
        assert_eq!(physical_cores(without_core_ids), None);
        assert_eq!(default_threads(without_core_ids, 2), 2);
        assert_eq!(default_threads("", 12), 8);
        assert_eq!(default_threads("", 0), 1);
        // A container or an affinity mask allows three of the machine's eight cores.
        assert_eq!(default_threads(&cpuinfo(1, 8, 2), 3), 3);
    }

    #[test]
    fn requested_threads_win_over_the_environment_which_wins_over_the_machine() {
        let machine = default_threads(
            &std::fs::read_to_string("/proc/cpuinfo").unwrap_or_default(),
            std::thread::available_parallelism().map_or(1, |n| n.get()),
        );
        // The only test that reads the variable, so no other test sees it change.
        for (value, expected) in [("5", 5), (" 12 ", 12), ("0", machine), ("-2", machine), ("many", machine)] {
            std::env::set_var("PARLANCE_THREADS", value);
            assert_eq!(resolve_threads(0), expected, "PARLANCE_THREADS={value:?}");
            assert_eq!(resolve_threads(3), 3, "PARLANCE_THREADS={value:?}");
        }
        std::env::remove_var("PARLANCE_THREADS");
        assert_eq!(resolve_threads(0), machine);
    }
}
