//! Structural check of a whisper.cpp model file before whisper.cpp reads it.
//!
//! whisper.cpp trusts the file: reading past its end leaves values unset, and a file whose
//! tensors are all missing loads as an "empty model for testing" that cannot transcribe.
//! A download cut short must fail to load instead, so every section is walked here with
//! bounds checks and the file must end exactly after its last tensor.
//! Only std is used here, and ggml's tensor sizes come in as a function, so that the fuzz
//! harness (fuzz/whisper-model-file) builds this file without the engine.

use std::fs::File;
use std::io::{BufReader, Read, Seek, SeekFrom};
use std::path::Path;

const MAGIC: u32 = 0x6767_6d6c; // "ggml"
const HYPERPARAMETERS: usize = 11;
// Limits far above any Whisper model; they only stop garbage from being taken as sizes.
const MAX_FILTER_VALUES: i64 = 1 << 20;
const MAX_VOCABULARY: i32 = 1 << 20;
const MAX_TOKEN_BYTES: u32 = 1 << 12;
const MAX_NAME_BYTES: i32 = 1 << 10;
const MAX_DIMENSIONS: i32 = 4;

/// Bytes of one tensor's data: its ggml type and element counts.
pub type TensorSize = fn(tensor_type: u32, elements: u64) -> Option<u64>;

struct Walker<R> {
    reader: R,
    position: u64,
    length: u64,
}

impl<R: Read + Seek> Walker<R> {
    fn bytes<const N: usize>(&mut self, what: &str) -> Result<[u8; N], String> {
        let mut buffer = [0u8; N];
        self.reader
            .read_exact(&mut buffer)
            .map_err(|_| format!("the model file ends inside its {what}"))?;
        self.position += N as u64;
        Ok(buffer)
    }

    fn i32(&mut self, what: &str) -> Result<i32, String> {
        self.bytes::<4>(what).map(i32::from_le_bytes)
    }

    fn u32(&mut self, what: &str) -> Result<u32, String> {
        self.bytes::<4>(what).map(u32::from_le_bytes)
    }

    fn skip(&mut self, count: u64, what: &str) -> Result<(), String> {
        let end = self
            .position
            .checked_add(count)
            .filter(|end| *end <= self.length);
        let end = end.ok_or_else(|| format!("the model file ends inside its {what}"))?;
        self.reader
            .seek(SeekFrom::Start(end))
            .map_err(|e| e.to_string())?;
        self.position = end;
        Ok(())
    }
}

fn bounded(value: i32, max: i32, what: &str) -> Result<u64, String> {
    if (0..=max).contains(&value) {
        Ok(value as u64)
    } else {
        Err(format!("the model file has an impossible {what} ({value})"))
    }
}

/// Checks that `path` holds a complete whisper.cpp model; the error says what is wrong.
pub fn check_model_file(path: &Path, tensor_size: TensorSize) -> Result<(), String> {
    let file =
        File::open(path).map_err(|e| format!("cannot open model {}: {e}", path.display()))?;
    let length = file.metadata().map_err(|e| e.to_string())?.len();
    let mut walker = Walker {
        reader: BufReader::new(file),
        position: 0,
        length,
    };
    let describe = |problem: String| {
        format!(
            "{} is not a usable Whisper model: {problem}",
            path.display()
        )
    };

    if walker.u32("header").map_err(describe)? != MAGIC {
        return Err(describe("it does not start like a ggml model".to_owned()));
    }
    walker
        .skip(4 * HYPERPARAMETERS as u64, "header")
        .map_err(describe)?;

    let mels = bounded(
        walker.i32("mel filters").map_err(describe)?,
        1 << 12,
        "filter count",
    )
    .map_err(describe)?;
    let bins = bounded(
        walker.i32("mel filters").map_err(describe)?,
        1 << 14,
        "filter size",
    )
    .map_err(describe)?;
    if (mels * bins) as i64 > MAX_FILTER_VALUES {
        return Err(describe("its mel filters are impossibly large".to_owned()));
    }
    walker
        .skip(mels * bins * 4, "mel filters")
        .map_err(describe)?;

    let tokens = bounded(
        walker.i32("vocabulary").map_err(describe)?,
        MAX_VOCABULARY,
        "vocabulary size",
    )
    .map_err(describe)?;
    for _ in 0..tokens {
        let token_length = walker.u32("vocabulary").map_err(describe)?;
        if token_length > MAX_TOKEN_BYTES {
            return Err(describe(format!("a token is {token_length} bytes long")));
        }
        walker
            .skip(u64::from(token_length), "vocabulary")
            .map_err(describe)?;
    }

    let mut tensors = 0usize;
    while walker.position < walker.length {
        let dimensions = bounded(
            walker.i32("tensors").map_err(describe)?,
            MAX_DIMENSIONS,
            "tensor rank",
        )
        .map_err(describe)?;
        let name_length = bounded(
            walker.i32("tensors").map_err(describe)?,
            MAX_NAME_BYTES,
            "tensor name",
        )
        .map_err(describe)?;
        let tensor_type = walker.u32("tensors").map_err(describe)?;
        let mut elements: u64 = 1;
        for _ in 0..dimensions {
            let extent = bounded(
                walker.i32("tensors").map_err(describe)?,
                i32::MAX,
                "tensor shape",
            )
            .map_err(describe)?;
            elements = elements
                .checked_mul(extent)
                .ok_or_else(|| describe("a tensor is too large".to_owned()))?;
        }
        walker.skip(name_length, "tensors").map_err(describe)?;
        let data = tensor_size(tensor_type, elements)
            .ok_or_else(|| describe(format!("a tensor has the unknown type {tensor_type}")))?;
        walker.skip(data, "tensor data").map_err(describe)?;
        tensors += 1;
    }
    if tensors == 0 {
        return Err(describe("it holds no weights".to_owned()));
    }
    Ok(())
}

#[cfg(test)]
mod tests {
    use super::check_model_file;
    use std::io::Write;

    fn float_size(tensor_type: u32, elements: u64) -> Option<u64> {
        (tensor_type == 0).then_some(elements * 4)
    }

    /// A structurally complete model: header, 2x3 filters, two tokens, two f32 tensors.
    fn model() -> Vec<u8> {
        let mut bytes = Vec::new();
        let int = |value: i32, bytes: &mut Vec<u8>| bytes.extend_from_slice(&value.to_le_bytes());
        bytes.extend_from_slice(&0x6767_6d6cu32.to_le_bytes());
        for value in [51864, 1500, 4, 1, 1, 448, 4, 1, 1, 2, 0] {
            int(value, &mut bytes);
        }
        int(2, &mut bytes);
        int(3, &mut bytes);
        bytes.extend_from_slice(&[0u8; 24]);
        int(2, &mut bytes);
        for token in [&b"a"[..], &b"bc"[..]] {
            int(token.len() as i32, &mut bytes);
            bytes.extend_from_slice(token);
        }
        for (name, shape) in [("one", &[4][..]), ("two", &[2, 3][..])] {
            int(shape.len() as i32, &mut bytes);
            int(name.len() as i32, &mut bytes);
            int(0, &mut bytes);
            for extent in shape {
                int(*extent, &mut bytes);
            }
            bytes.extend_from_slice(name.as_bytes());
            bytes.extend(std::iter::repeat(0u8).take(shape.iter().product::<i32>() as usize * 4));
        }
        bytes
    }

    fn check(bytes: &[u8]) -> Result<(), String> {
        use std::sync::atomic::{AtomicUsize, Ordering};
        static NEXT: AtomicUsize = AtomicUsize::new(0);
        let path = std::env::temp_dir().join(format!(
            "parlance-model-check-{}-{}",
            std::process::id(),
            NEXT.fetch_add(1, Ordering::Relaxed)
        ));
        std::fs::File::create(&path)
            .unwrap()
            .write_all(bytes)
            .unwrap();
        let result = check_model_file(&path, float_size);
        std::fs::remove_file(&path).unwrap();
        result
    }

    #[test]
    fn complete_model_passes() {
        assert_eq!(check(&model()), Ok(()));
    }

    #[test]
    fn damaged_models_fail_with_reason() {
        let complete = model();
        let header_only = 4 + 11 * 4;
        let before_tensors = complete.len() - (4 * 4 + 3 + 16) - (5 * 4 + 3 + 24);
        let mut wrong_magic = complete.clone();
        wrong_magic[0] ^= 0xff;
        let mut unknown_type = complete.clone();
        unknown_type[before_tensors + 8] = 7;
        let mut trailing = complete.clone();
        trailing.push(0);
        let cases: Vec<(&str, Vec<u8>, &str)> = vec![
            ("empty", vec![], "ends inside its header"),
            ("wrong magic", wrong_magic, "does not start like"),
            (
                "cut in the header",
                complete[..20].to_vec(),
                "ends inside its header",
            ),
            (
                "cut before the filters",
                complete[..header_only].to_vec(),
                "mel filters",
            ),
            (
                "cut in the vocabulary",
                complete[..header_only + 8 + 24 + 6].to_vec(),
                "vocabulary",
            ),
            (
                "no tensors",
                complete[..before_tensors].to_vec(),
                "holds no weights",
            ),
            (
                "cut in tensor data",
                complete[..complete.len() - 1].to_vec(),
                "tensor data",
            ),
            ("unknown tensor type", unknown_type, "unknown type 7"),
            ("bytes after the last tensor", trailing, "tensors"),
        ];
        for (label, bytes, reason) in cases {
            let error = check(&bytes).expect_err(label);
            assert!(error.contains(reason), "{label}: {error}");
        }
    }
}
