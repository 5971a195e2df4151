//! C entry to the Whisper engine's check of a downloaded model file.

use std::ffi::{c_char, c_int, CStr};
use std::path::Path;

#[path = "../../engines/whisper/src/model_file.rs"]
mod model_file;

/// ggml's sizes of the tensor types Whisper model files hold: f32, f16 and q8_0 (blocks of 32
/// values in 34 bytes); any other type reads as unknown.
fn tensor_size(tensor_type: u32, elements: u64) -> Option<u64> {
    match tensor_type {
        0 => elements.checked_mul(4),
        1 => elements.checked_mul(2),
        8 if elements % 32 == 0 => (elements / 32).checked_mul(34),
        _ => None,
    }
}

/// 1 when the file at `path` passes the check, 0 when it is refused with a reason; a refusal
/// without a reason aborts, as any broken promise of a harness does.
///
/// # Safety
/// `path` is a NUL-terminated UTF-8 path.
#[no_mangle]
pub unsafe extern "C" fn parlance_fuzz_check_model_file(path: *const c_char) -> c_int {
    let path = CStr::from_ptr(path).to_str().expect("the harness passes a UTF-8 path");
    match model_file::check_model_file(Path::new(path), tensor_size) {
        Ok(()) => 1,
        Err(reason) => {
            assert!(reason.contains("is not a usable Whisper model"), "refused without a reason: {reason}");
            0
        }
    }
}
