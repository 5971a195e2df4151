// A SONAME lets executables record the bare library name and find it through their rpath.
fn main() {
    println!("cargo:rustc-cdylib-link-arg=-Wl,-soname,libparlance_whisper.so");
}
