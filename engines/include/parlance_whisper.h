/*
 * parlance_whisper: speech recognition with whisper.cpp behind a small C interface.
 *
 * Threading: every function may be called from any thread. A context runs one
 * transcription at a time; a second call on the same context waits until the first
 * has finished. Separate contexts are independent and may run at the same time.
 * A context is freed only when no call on it is running or waiting: freeing it under a
 * running transcription is undefined behaviour.
 *
 * Ownership: every object returned here is owned by the caller and released with the
 * matching *_free function. Error texts are UTF-8 and released with
 * parlance_whisper_string_free.
 */
#ifndef PARLANCE_WHISPER_H
#define PARLANCE_WHISPER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Audio handed to parlance_whisper_context_transcribe: mono float samples in [-1, 1]. */
#define PARLANCE_WHISPER_SAMPLE_RATE 16000

typedef struct parlance_whisper_context parlance_whisper_context;
typedef struct parlance_whisper_result parlance_whisper_result;

typedef struct parlance_whisper_context_params {
    /* Threads used by a transcription; 0 or less: the number in the
       PARLANCE_THREADS environment variable when it holds one, else the machine's physical
       cores (SMT siblings left out), at most eight, lowered for each job to the processors
       that programs at normal priority left idle since the last look (the previous job or
       parlance_whisper_note_processor_load; the first job without one watches the processors
       for 0.12 s). ggml's threads wait for each other by spinning, so a thread on a busy
       processor slows every step. */
    int32_t n_threads;
    /* Flash attention: the same words in less memory while a window is encoded (some tens of
       megabytes), but slower on a CPU with this engine's ggml (a transcription takes 1.2 to
       1.5 times as long, the most for the whole window). false by default. */
    bool flash_attention;
} parlance_whisper_context_params;

typedef struct parlance_whisper_transcription_params {
    /* Text the recogniser reads as preceding the audio, which steers the spelling of names
       and jargon: UTF-8, NUL-terminated; NULL (the default) or "" for none. Whole words are
       dropped from its end until it fits the engine's prompt limit (223 tokens). */
    const char *initial_prompt;
    /* For audio shorter than the model's 30 s window, sizes the encoder's audio context to
       the audio plus a margin, in blocks of 256 frames (5.12 s), instead of the whole window:
       a short clip transcribes several times faster. The words stay those of the whole
       window but for a word the model is unsure of ("finance" or "financed"). true by
       default. */
    bool fit_audio_context;
    /* NULL (the default) or a flag the caller may raise from another thread while the call
       runs, written and read atomically (a std::atomic<int32_t> in C++): once it is non-zero
       the transcription stops at the engine's next check and fails with the error
       "cancelled". The flag must outlive the call. */
    const int32_t *cancel_flag;
    /* The spoken language: a Whisper language code ("en", "de", "yue", ...), "auto" to detect
       it from the audio, or NULL (the default) or "" for English. An English-only model
       transcribes "auto" as English and fails on any other language; an unknown code fails
       the call. parlance_whisper_result_language tells the language used. */
    const char *language;
} parlance_whisper_transcription_params;

parlance_whisper_context_params parlance_whisper_context_default_params(void);
/* The most threads a transcription uses when n_threads is 0 or less. */
int32_t parlance_whisper_default_threads(void);
/* Starts the window the next job's threads are chosen from (when n_threads is 0 or less):
   call it when the user starts the work that will need the engine, such as a recording. */
void parlance_whisper_note_processor_load(void);
parlance_whisper_transcription_params parlance_whisper_transcription_default_params(void);

/*
 * Loads a whisper.cpp model file (ggml format). Returns NULL on failure and, when
 * error is not NULL, stores a description in *error.
 */
parlance_whisper_context *parlance_whisper_context_create(const char *model_path,
                                                          parlance_whisper_context_params params,
                                                          char **error);

/*
 * Transcribes sample_count samples at PARLANCE_WHISPER_SAMPLE_RATE with greedy decoding
 * and the given options. On success returns 0 and stores the segments in *result (no
 * samples give an empty result). On failure returns non-zero, leaves *result NULL and,
 * when error is not NULL, stores a description in *error. A segment text with a NUL
 * character inside fails the call rather than reach the caller cut short.
 */
int parlance_whisper_context_transcribe_with_params(parlance_whisper_context *context,
                                                    const float *samples,
                                                    size_t sample_count,
                                                    parlance_whisper_transcription_params params,
                                                    parlance_whisper_result **result,
                                                    char **error);

/* parlance_whisper_context_transcribe_with_params with the default transcription params. */
int parlance_whisper_context_transcribe(parlance_whisper_context *context,
                                        const float *samples,
                                        size_t sample_count,
                                        parlance_whisper_result **result,
                                        char **error);

/* Number of text segments in a result. */
size_t parlance_whisper_result_count(const parlance_whisper_result *result);

/* Text of segment index (UTF-8, owned by the result); NULL when index is out of range. */
const char *parlance_whisper_result_text(const parlance_whisper_result *result, size_t index);

/* The engine's probability, 0 to 1, that segment index holds no speech; -1 when index is
   out of range. */
float parlance_whisper_result_no_speech_probability(const parlance_whisper_result *result, size_t index);

/* The code of the language the result was transcribed in (the detected one for "auto"),
   owned by the result; NULL for a NULL result. */
const char *parlance_whisper_result_language(const parlance_whisper_result *result);

/* Whether the model knows languages besides English; false for NULL. */
bool parlance_whisper_context_is_multilingual(const parlance_whisper_context *context);

void parlance_whisper_result_free(parlance_whisper_result *result);
void parlance_whisper_context_free(parlance_whisper_context *context);
void parlance_whisper_string_free(char *text);

#ifdef __cplusplus
}
#endif

#endif
