#!/usr/bin/env python3
"""Transcription on a busy machine: `parlance transcribe` (its own thread choice) against
whisper-cli decoding greedily (its default threads, and one thread) and with its defaults, on
an idle machine and beside one busy program per processor at normal priority, as a build or a
video call would be.

    busy_machine_bench.py --parlance PATH --whisper-cli PATH --model ggml-tiny.en.bin

Whole process times, the model load included for both; medians of interleaved rounds.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager
from pathlib import Path

SENTENCE = ("The committee met on Tuesday to discuss the budget for the coming year. After a long "
            "debate about roads, schools and the library, the members agreed to postpone the vote.")
ROUNDS = 3
REFERENCE = "whisper-cli greedy"


@contextmanager
def busy_programs(count):
    programs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(count)]
    try:
        time.sleep(1)
        yield
    finally:
        for program in programs:
            program.kill()
            program.wait()


def seconds(command, environment):
    started = time.monotonic()
    subprocess.run(command, env=environment, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--parlance", required=True)
    parser.add_argument("--whisper-cli", required=True)
    parser.add_argument("--model", required=True)
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory() as home:
        speech = Path(home) / "speech.wav"
        subprocess.run(["flite", "-t", SENTENCE, "-o", str(speech)], check=True)
        models = Path(home) / ".cache/parlance/whisper/openai_whisper-tiny"
        models.mkdir(parents=True)
        (models / "ggml-tiny.bin").symlink_to(Path(arguments.model).resolve())
        environment = {key: value for key, value in os.environ.items() if key != "PARLANCE_THREADS"}
        environment.update(HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_CACHE_HOME=f"{home}/.cache",
                           XDG_DATA_HOME=f"{home}/.local/share", XDG_STATE_HOME=f"{home}/.local/state")
        whisper_cli = [arguments.whisper_cli, "-m", arguments.model, "-f", str(speech), "-np"]
        # Greedy decoding, as Parlance decodes; whisper-cli's own default is a beam search.
        greedy = whisper_cli + ["-bs", "1", "-bo", "5"]
        programs = {
            "parlance transcribe": [arguments.parlance, "transcribe", "--no-polish", "--model", "tiny", str(speech)],
            REFERENCE: greedy,
            "whisper-cli greedy -t 1": greedy + ["-t", "1"],
            "whisper-cli (its defaults)": whisper_cli,
        }
        processors = os.cpu_count() or 1
        print(f"Transcription of a {SENTENCE.count(' ') + 1}-word sentence (flite), Whisper tiny.en, whole "
              f"process with the model load; median of {ROUNDS} interleaved rounds")
        for label, busy in (("idle machine", 0), (f"beside {processors} busy programs", processors)):
            times = {name: [] for name in programs}
            with busy_programs(busy):
                for _ in range(ROUNDS):
                    for name, command in programs.items():
                        times[name].append(seconds(command, environment))
            medians = {name: statistics.median(values) for name, values in times.items()}
            reference = medians[REFERENCE]
            print(f"{label}:")
            for name, median in medians.items():
                print(f"  {name:28} {median:6.2f} s  (ratio to {REFERENCE}, its default threads: "
                      f"{median / reference:.2f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
