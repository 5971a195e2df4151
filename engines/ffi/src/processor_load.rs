//! Threads for one transcription or generation, from the processors other programs leave
//! idle. ggml's threads wait for each other at every step of a graph by spinning: when
//! another program at normal priority keeps a processor busy, a step waits for a thread the
//! scheduler has set aside, and two threads on two busy cores take four to eight times as
//! long as one. Programs at a lower priority (nice) do not count while this process is not
//! niced itself: the scheduler lets the engine's threads go first.

use std::sync::{Mutex, MutexGuard};
use std::time::{Duration, Instant};

/// A window shorter than this many clock ticks per processor tells too little.
const SHORTEST_WINDOW_TICKS: f64 = 10.0;

/// Processor times since boot, in clock ticks.
#[derive(Clone, Copy, Debug, PartialEq)]
pub struct ProcessorTimes {
    /// Time every processor spent on work that competes with this process (and interrupts):
    /// at normal priority or above, and niced work too when this process is niced itself
    /// (the statistics do not tell one nice level from another).
    pub busy: u64,
    /// Time every processor spent on anything, idle included.
    pub total: u64,
    /// Time this process spent on any processor.
    pub own: u64,
    /// The processors online.
    pub processors: usize,
}

impl ProcessorTimes {
    /// From the texts of /proc/stat and /proc/self/stat; none when either is unreadable.
    pub fn parse(stat: &str, own_stat: &str) -> Option<ProcessorTimes> {
        let mut lines = stat.lines();
        let fields: Vec<u64> = lines
            .next()?
            .strip_prefix("cpu ")?
            .split_whitespace()
            .map(|field| field.parse().ok())
            .collect::<Option<_>>()?;
        // user nice system idle iowait irq softirq steal (guest time is inside user and nice).
        let [user, nice, system, idle, iowait, irq, softirq] = fields.get(..7)?.try_into().ok()?;
        let steal = fields.get(7).copied().unwrap_or(0);
        let processors = lines.take_while(|line| line.starts_with("cpu")).count();
        // The command name may hold spaces and parentheses: the fields follow its last ')'.
        let own_fields: Vec<&str> = own_stat.rsplit_once(')')?.1.split_whitespace().collect();
        let own_time = |index: usize| own_fields.get(index)?.parse::<u64>().ok();
        let niced = own_fields.get(16)?.parse::<i64>().ok()? > 0;
        Some(ProcessorTimes {
            busy: user + system + irq + softirq + steal + if niced { nice } else { 0 },
            total: user + nice + system + idle + iowait + irq + softirq + steal,
            own: own_time(11)? + own_time(12)?,
            processors: processors.max(1),
        })
    }

    fn now() -> Option<ProcessorTimes> {
        let stat = std::fs::read_to_string("/proc/stat").ok()?;
        let own_stat = std::fs::read_to_string("/proc/self/stat").ok()?;
        ProcessorTimes::parse(&stat, &own_stat)
    }
}

/// Threads for a job when the processors did `now` minus `start` meanwhile: one per
/// processor that other programs left idle (rounded), at least one and at most `most`.
/// None when the window is too short to tell.
pub fn threads_beside_load(most: i32, start: &ProcessorTimes, now: &ProcessorTimes) -> Option<i32> {
    let ticks_per_processor = now.total.checked_sub(start.total)? as f64 / now.processors as f64;
    if ticks_per_processor < SHORTEST_WINDOW_TICKS {
        return None;
    }
    let busy = now.busy.saturating_sub(start.busy);
    let others_busy = busy.saturating_sub(now.own.saturating_sub(start.own));
    let idle_processors = now.processors as f64 - others_busy as f64 / ticks_per_processor;
    Some((idle_processors.round() as i32).clamp(1, most.max(1)))
}

struct Look {
    times: ProcessorTimes,
    at: Instant,
    threads: Option<i32>,
}

static LAST_LOOK: Mutex<Option<Look>> = Mutex::new(None);

/// How long the first job of a process watches the processors when no window came before it
/// (a command that loads a model and transcribes at once): longer than SHORTEST_WINDOW_TICKS
/// at the usual 100 ticks a second.
const FIRST_WINDOW: Duration = Duration::from_millis(120);

fn last_look() -> MutexGuard<'static, Option<Look>> {
    LAST_LOOK
        .lock()
        .unwrap_or_else(|poisoned| poisoned.into_inner())
}

/// Starts the window the next job's threads are chosen from: the application calls it when a
/// recording starts, a command when it starts.
pub fn note_processor_load() {
    if let Some(times) = ProcessorTimes::now() {
        let mut last = last_look();
        let threads = last.as_ref().and_then(|look| look.threads);
        *last = Some(Look {
            times,
            at: Instant::now(),
            threads,
        });
    }
}

/// The threads for a job starting now, at most `most`: from the load since the last look,
/// or the previous choice when that look is too recent, or `most` when /proc cannot be read.
pub fn threads_for_job(most: i32) -> i32 {
    if let Some(rest) = first_window_rest() {
        std::thread::sleep(rest);
    }
    let mut last = last_look();
    let (Some(look), Some(times)) = (last.as_mut(), ProcessorTimes::now()) else {
        return most;
    };
    match threads_beside_load(most, &look.times, &times) {
        Some(threads) => {
            *look = Look {
                times,
                at: Instant::now(),
                threads: Some(threads),
            };
            threads
        }
        None => look.threads.unwrap_or(most).min(most),
    }
}

/// How much longer the first job of the process watches the processors before it chooses:
/// nothing once a choice was made or the window is long enough. The watching itself happens
/// without the lock, so that a recording's start never waits for it.
fn first_window_rest() -> Option<Duration> {
    let mut last = last_look();
    if last.is_none() {
        *last = Some(Look {
            times: ProcessorTimes::now()?,
            at: Instant::now(),
            threads: None,
        });
    }
    let look = last.as_ref()?;
    if look.threads.is_some() {
        return None;
    }
    FIRST_WINDOW.checked_sub(look.at.elapsed())
}

#[cfg(test)]
mod tests {
    use super::*;

    const OWN_STAT: &str =
        "4242 (a (strange) name) S 1 4242 4242 0 -1 4194304 100 0 0 0 350 150 0 0 20 0 9 0 1 2 3";

    fn times(busy: u64, total: u64, own: u64, processors: usize) -> ProcessorTimes {
        ProcessorTimes {
            busy,
            total,
            own,
            processors,
        }
    }

    #[test]
    fn reads_the_processor_lines_and_the_own_times() {
        let stat = "cpu  100 7 20 500 9 3 2 1 0 0\ncpu0 50 3 10 250 4 2 1 1 0 0\n\
                    cpu1 50 4 10 250 5 1 1 0 0 0\nintr 12345\nctxt 99\n";
        assert_eq!(
            ProcessorTimes::parse(stat, OWN_STAT),
            Some(times(
                100 + 20 + 3 + 2 + 1,
                100 + 7 + 20 + 500 + 9 + 3 + 2 + 1,
                350 + 150,
                2
            ))
        );
        // Niced itself, this process competes with the other niced programs.
        let niced_own = OWN_STAT.replace(" 20 0 9 ", " 30 10 9 ");
        assert_eq!(
            ProcessorTimes::parse(stat, &niced_own),
            Some(times(
                100 + 7 + 20 + 3 + 2 + 1,
                100 + 7 + 20 + 500 + 9 + 3 + 2 + 1,
                350 + 150,
                2
            ))
        );
        // Old kernels stop after softirq.
        let old = "cpu 10 0 5 85 0 0 0\ncpu0 10 0 5 85 0 0 0\n";
        assert_eq!(
            ProcessorTimes::parse(old, OWN_STAT),
            Some(times(15, 100, 500, 1))
        );
        for (stat, own) in [
            ("", OWN_STAT),
            ("intr 1\n", OWN_STAT),
            ("cpu 1 2 three 4 5 6 7\n", OWN_STAT),
            ("cpu 1 2 3\n", OWN_STAT),
            (stat, "4242 no parenthesis"),
            (stat, "4242 (short) S 1 2"),
        ] {
            assert_eq!(ProcessorTimes::parse(stat, own), None, "{stat:?} / {own:?}");
        }
    }

    #[test]
    fn threads_follow_the_processors_others_leave_idle() {
        // (processors, most, others' busy ticks, own ticks, expected) over 100 ticks each.
        let cases = [
            (2, 2, 0, 0, Some(2)),
            (2, 2, 0, 150, Some(2)),
            (2, 2, 100, 0, Some(1)),
            (2, 2, 200, 0, Some(1)),
            (2, 2, 30, 60, Some(2)),
            (2, 2, 60, 0, Some(1)),
            (8, 4, 100, 0, Some(4)),
            (8, 8, 250, 300, Some(6)),
            (8, 8, 800, 0, Some(1)),
            (4, 0, 0, 0, Some(1)),
        ];
        for (processors, most, others, own, expected) in cases {
            let start = times(1000, 10_000, 50, processors);
            let now = times(
                1000 + others + own,
                10_000 + 100 * processors as u64,
                50 + own,
                processors,
            );
            assert_eq!(
                threads_beside_load(most, &start, &now),
                expected,
                "{processors} processors, at most {most}, others {others}, own {own}"
            );
        }
    }

    #[test]
    fn a_window_too_short_or_going_backwards_tells_nothing() {
        let start = times(1000, 10_000, 0, 4);
        assert_eq!(
            threads_beside_load(4, &start, &times(1000, 10_039, 0, 4)),
            None
        );
        assert_eq!(
            threads_beside_load(4, &start, &times(1000, 10_040, 0, 4)),
            Some(4)
        );
        assert_eq!(
            threads_beside_load(4, &start, &times(900, 9_000, 0, 4)),
            None
        );
    }

    /// Busy loops in other processes, at normal priority, one per processor.
    struct BusyPrograms(Vec<std::process::Child>);

    impl BusyPrograms {
        fn start(count: usize) -> BusyPrograms {
            BusyPrograms(
                (0..count)
                    .map(|_| {
                        std::process::Command::new("sh")
                            .args(["-c", "while :; do :; done"])
                            .spawn()
                            .expect("sh runs")
                    })
                    .collect(),
            )
        }
    }

    impl Drop for BusyPrograms {
        fn drop(&mut self) {
            for child in &mut self.0 {
                let _ = child.kill();
                let _ = child.wait();
            }
        }
    }

    #[test]
    fn busy_programs_leave_one_thread_and_this_process_s_own_time_is_read() {
        let processors = ProcessorTimes::now().expect("/proc is readable").processors;
        let most = i32::try_from(processors).unwrap();
        let busy = BusyPrograms::start(processors);
        std::thread::sleep(std::time::Duration::from_millis(300));
        // The first job of the process watches a window of its own.
        assert_eq!(threads_for_job(most), 1);
        let start = ProcessorTimes::now().unwrap();
        std::thread::sleep(std::time::Duration::from_millis(600));
        let now = ProcessorTimes::now().unwrap();
        assert_eq!(
            threads_beside_load(most, &start, &now),
            Some(1),
            "{start:?} {now:?}"
        );
        drop(busy);

        // This process's own work shows in its own time, however long a busy machine takes to
        // give it a third of a second of processor time.
        let start = ProcessorTimes::now().unwrap();
        let deadline = std::time::Instant::now() + std::time::Duration::from_secs(60);
        let mut now = start;
        while now.own < start.own + 30 && std::time::Instant::now() < deadline {
            let spin = std::time::Instant::now() + std::time::Duration::from_millis(20);
            while std::time::Instant::now() < spin {}
            now = ProcessorTimes::now().unwrap();
        }
        assert!(now.own >= start.own + 30, "{start:?} {now:?}");
    }
}
