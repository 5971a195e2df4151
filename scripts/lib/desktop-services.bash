# The services a private test desktop shares, whatever draws its windows: a D-Bus session bus,
# the accessibility bus on it, and a PulseAudio server whose default source is the monitor of a
# null sink. Sourced by scripts/with-test-desktop and scripts/with-wayland-desktop.

# A private folder in `state`, removed on exit after everything listed in `pids` is stopped, last
# first (a negative number stops a whole process group).
start_private_state() { # start_private_state NAME
  state=$(mktemp -d "/tmp/$1.XXXXXX")
  pids=()
  trap stop_private_state EXIT
}

stop_private_state() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill -- "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$state"
}

wait_for() { # wait_for SECONDS COMMAND...
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    if (( SECONDS >= deadline )); then
      echo "$(basename "$0"): timed out waiting for: $*" >&2
      tail -n 20 "$state"/*.log >&2 || true
      return 1
    fi
    sleep 0.1
  done
}

quietly_wait() { # quietly_wait SECONDS COMMAND...
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    (( SECONDS >= deadline )) && return 1
    sleep 0.1
  done
}

# A private home so that tests and the started programs never touch the user's files.
use_private_home() {
  local real_home=$HOME
  # Toolchains installed under the user's home (rustup) stay usable with the private home.
  export RUSTUP_HOME="${RUSTUP_HOME:-$real_home/.rustup}" CARGO_HOME="${CARGO_HOME:-$real_home/.cargo}"
  export HOME="$state/home" XDG_RUNTIME_DIR="$state/runtime"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  # Test models fetched once per machine stay where the user's cache was.
  export PARLANCE_TEST_MODELS="${PARLANCE_TEST_MODELS:-$real_home/.cache/parlance-test-models}"
}

# The session bus starts the desktop's services on demand (dconf, for the accessibility setting),
# except the keyring: one that a test's keychain call would wake (and whose prompt window would
# take the focus) never appears; the keychain tests start their own.
start_session_bus() {
  mkdir -p "$state/dbus-services"
  local service
  for service in /usr/share/dbus-1/services/*.service; do
    case "$(basename "$service")" in
      *secrets* | *Secret* | *keyring*) ;;
      *) ln -s "$service" "$state/dbus-services/" ;;
    esac
  done
  cat >"$state/session-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$state/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  eval "$(dbus-launch --sh-syntax --config-file="$state/session-bus.conf")"
  pids+=("$DBUS_SESSION_BUS_PID")
}

# The accessibility bus, registered on the session bus, with every toolkit's bridge switched on.
start_accessibility_bus() {
  export NO_AT_BRIDGE=0 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 GTK_MODULES=gail:atk-bridge
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$state/atspi.log" 2>&1 &
  pids+=($!)
  wait_for 20 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}

# PulseAudio without a system daemon or sound card.
start_pulseaudio() {
  cat >"$state/pulse.pa" <<PA
load-module module-native-protocol-unix socket=$state/pulse.socket auth-anonymous=1
load-module module-null-sink sink_name=parlance_test_sink rate=48000 channels=2
set-default-sink parlance_test_sink
set-default-source parlance_test_sink.monitor
PA
  export PULSE_SERVER="unix:$state/pulse.socket"
  # Kept in the foreground of a background job so that its pid is known and it is stopped on exit
  # (a daemonized server without a pid file outlives the script).
  pulseaudio -n -F "$state/pulse.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target="file:$state/pulse.log" --system=false --disallow-exit=no &
  pids+=($!)
  wait_for 20 pactl info
}
