//! Reasoning models write their thoughts between "<think>" and "</think>" before the
//! answer; only the answer is the reply.

const OPEN: &str = "<think>";
const CLOSE: &str = "</think>";

/// Removes every reasoning span from a reply.
///
/// - "<think>" … "</think>" is removed with both markers.
/// - An opening marker that is never closed (generation stopped mid-thought) removes
///   everything after it.
/// - A closing marker before any opening one means the reasoning began with the reply
///   (some chat templates open it themselves): everything up to it is removed.
pub fn strip_reasoning(text: &str) -> String {
    let mut rest = text;
    if let Some(close) = rest.find(CLOSE) {
        if rest.find(OPEN).is_none_or(|open| open > close) {
            rest = &rest[close + CLOSE.len()..];
        }
    }
    let mut reply = String::with_capacity(rest.len());
    while let Some(open) = rest.find(OPEN) {
        reply.push_str(&rest[..open]);
        let inside = &rest[open + OPEN.len()..];
        match inside.find(CLOSE) {
            Some(close) => rest = &inside[close + CLOSE.len()..],
            None => {
                rest = "";
                break;
            }
        }
    }
    reply.push_str(rest);
    reply.replace(CLOSE, "")
}

#[cfg(test)]
mod tests {
    use super::strip_reasoning;

    #[test]
    fn removes_reasoning_and_keeps_the_answer() {
        let cases: &[(&str, &str)] = &[
            ("Plain answer.", "Plain answer."),
            ("", ""),
            ("<think>weighing options</think>The answer.", "The answer."),
            (
                "<think>\nstep one\nstep two\n</think>\n\nHello.",
                "\n\nHello.",
            ),
            (
                "Before <think>a</think>middle<think>b</think> after",
                "Before middle after",
            ),
            ("<think></think>Empty thoughts.", "Empty thoughts."),
            ("Answer first <think>then thoughts cut off", "Answer first "),
            ("<think>never finished", ""),
            ("thoughts without an opening</think>Answer.", "Answer."),
            ("<think>a</think>b</think>c", "bc"),
            (
                "Keeps <thinking> and </thinker> alone",
                "Keeps <thinking> and </thinker> alone",
            ),
            ("<think>é ü 漢字</think>Grüße", "Grüße"),
        ];
        for (input, expected) in cases {
            assert_eq!(strip_reasoning(input), *expected, "input: {input:?}");
        }
    }
}
