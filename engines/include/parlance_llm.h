/*
 * parlance_llm: one chat completion at a time from a GGUF language model (llama.cpp)
 * behind a small C interface.
 *
 * Threading: every function may be called from any thread. Generations on one model
 * are serialised: a second parlance_llm_model_generate call waits until the running
 * one has finished. parlance_llm_model_cancel may be called from any thread at any
 * time; it never waits. A model is freed only when no call on it is running or waiting:
 * freeing it under a running generation is undefined behaviour (cancel, then wait for
 * the call to return).
 *
 * Ownership: every object returned here is owned by the caller and released with the
 * matching *_free function. Texts (replies and errors) are UTF-8 and released with
 * parlance_llm_string_free.
 */
#ifndef PARLANCE_LLM_H
#define PARLANCE_LLM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A seed with this value asks for a fresh random seed on every generation. */
#define PARLANCE_LLM_SEED_RANDOM 0xFFFFFFFFu

/* Return codes of parlance_llm_model_generate. */
#define PARLANCE_LLM_OK 0
#define PARLANCE_LLM_FAILED 1
#define PARLANCE_LLM_CANCELLED 2

typedef struct parlance_llm_model parlance_llm_model;

typedef struct parlance_llm_model_params {
    /* Threads used by a generation; 0 or less: the number in the
       PARLANCE_THREADS environment variable when it holds one, else the machine's physical
       cores (SMT siblings left out), at most eight, lowered for each job to the processors
       that programs at normal priority left idle since the last look (the previous job or
       parlance_llm_note_processor_load; the first job without one watches the processors
       for 0.12 s). ggml's threads wait for each other by spinning, so a thread on a busy
       processor slows every step. */
    int32_t n_threads;
    /* Tokens of context (prompt plus reply); 0 uses the default of 4096, capped at
       what the model was trained for. */
    uint32_t context_tokens;
} parlance_llm_model_params;

typedef struct parlance_llm_generation_params {
    uint32_t seed;             /* PARLANCE_LLM_SEED_RANDOM by default */
    int32_t top_k;             /* 40 */
    float top_p;               /* 0.95 */
    float temperature;         /* 0.8 */
    float repeat_penalty;      /* 1.2, over the reply's own tokens */
    int32_t repeat_last_n;     /* 64 */
    int32_t max_tokens;        /* 2048 */
} parlance_llm_generation_params;

/* Measurements of one generation, filled when the caller passes a place for them. */
typedef struct parlance_llm_generation_stats {
    int32_t prompt_tokens;
    int32_t reply_tokens;        /* tokens sampled, the stop token included */
    double first_token_seconds;  /* from the call's start (after waiting for the model) */
    double total_seconds;
    int32_t reused_prompt_tokens; /* leading prompt tokens the previous generation had evaluated */
} parlance_llm_generation_stats;

parlance_llm_model_params parlance_llm_model_default_params(void);
/* The most threads a generation uses when n_threads is 0 or less. */
int32_t parlance_llm_default_threads(void);
/* Starts the window the next job's threads are chosen from (when n_threads is 0 or less):
   call it when the user starts the work that will need the engine, such as a recording. */
void parlance_llm_note_processor_load(void);
parlance_llm_generation_params parlance_llm_generation_default_params(void);

/*
 * Loads a GGUF model file. Returns NULL on failure and, when error is not NULL,
 * stores a description in *error.
 */
parlance_llm_model *parlance_llm_model_load(const char *model_path,
                                            parlance_llm_model_params params,
                                            char **error);

/*
 * Generates the assistant's reply to one system prompt and one user message in the
 * ChatML conversation format, starting from an empty conversation. The model keeps what
 * the previous generation evaluated and evaluates only the prompt's tokens from the first
 * one that differs, so a second call with the same system prompt skips reading it again;
 * the reply is the one a fresh conversation gives. Generation ends at "<|im_end|>" (or
 * another end-of-generation token); a reply that reaches max_tokens or fills the context
 * fails instead, since its end is missing. Text between "<think>" and "</think>" is left
 * out of the reply.
 * The prompt and message are plain text: tokens such as "<|im_end|>" inside them are
 * not read as control tokens.
 *
 * Returns PARLANCE_LLM_OK and stores the reply in *reply; PARLANCE_LLM_CANCELLED when
 * parlance_llm_model_cancel stopped it; PARLANCE_LLM_FAILED otherwise (a reply with a
 * NUL character inside included, rather than hand it over cut short). On any code but
 * PARLANCE_LLM_OK, *reply is NULL and, when error is not NULL, *error describes why.
 * stats may be NULL; it is filled for a reply that was cut off too.
 */
int parlance_llm_model_generate(parlance_llm_model *model,
                                const char *system_prompt,
                                const char *user_message,
                                parlance_llm_generation_params params,
                                char **reply,
                                parlance_llm_generation_stats *stats,
                                char **error);

/* Stops the generations running or waiting on this model when the call is made. */
void parlance_llm_model_cancel(parlance_llm_model *model);

/* Releases the model; no generation may be running or waiting on it. */
void parlance_llm_model_free(parlance_llm_model *model);
void parlance_llm_string_free(char *text);

#ifdef __cplusplus
}
#endif

#endif
