#!/usr/bin/python3
"""The README's commands tried on a clean clone, as a new user would.

    readme_clone.py --source DIR --shots DIR --sknsql FILE [--werror ON|OFF]

HEAD of the source tree is cloned into an empty temporary folder, where HOME, the XDG folders,
the temporary folder and the working folder are new too (the caller's compiler cache is kept, so
the clone's build reuses what the caller's build compiled). The run command, read from the
README's "## Run" section, then runs under xvfb-run:

1. Once built, within a minute the window "Quorvane | HOTEL" of the program shows (found with
   xdotool, the screen saved with ImageMagick's import into the shots folder); a close request
   (WM_DELETE_WINDOW, sent by close_window.py) ends it with exit code 0 and no error.log. When
   the database's backup is due, the closing offer shows and is answered No with its key.
2. With the demo database's backup made due today (through sknsql), the same command runs again:
   its build step has no work, the window shows again, the close request brings the backup
   offer, the No key answers it, and the program ends with 0, no error.log and no backup.

Last, .ci/run is checked to run exactly the README's test command. Every wait has a limit; on
any failure the program and its X server are ended, and the temporary folder always goes.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
CLOSE_HELPER = HERE / "close_window.py"

MAIN_CAPTION = "Quorvane | HOTEL"
# xdotool's --name takes an extended regular expression.
MAIN_CAPTION_PATTERN = r"^Quorvane \| HOTEL$"
SCREEN = "-screen 0 1920x1080x24"

# Limits in seconds.
BUILD_LIMIT = 2700  # from the command's start until the program runs (a build without cache)
NO_BUILD_LIMIT = 300  # the same when there is nothing to build
WINDOW_LIMIT = 60  # from the program's start until its window shows
CLOSE_LIMIT = 60  # from the close request until the program has ended
SHOT_LIMIT = 10  # from a window's showing until it has drawn itself
TOOL_LIMIT = 30  # one call of git, xdotool, import, sknsql, the close helper
CI_RUN_LIMIT = 60  # .ci/run with the test command replaced by a recorder
POLL = 0.25

START = time.monotonic()


class Failure(Exception):
    pass


class Interrupted(Exception):
    pass


def say(text: str) -> None:
    print(f"[{time.monotonic() - START:7.1f}s] {text}", flush=True)


def tool(arguments, env, cwd=None, check=True, stdin_text=None):
    """Runs a short command with a time limit and returns its completed process."""
    try:
        done = subprocess.run(
            arguments,
            env=env,
            cwd=cwd,
            input=stdin_text,
            capture_output=True,
            text=True,
            timeout=TOOL_LIMIT,
        )
    except subprocess.TimeoutExpired:
        raise Failure(f"{arguments[0]} did not end within {TOOL_LIMIT} s: {arguments}")
    if check and done.returncode != 0:
        raise Failure(
            f"{' '.join(map(str, arguments))} failed ({done.returncode}):\n"
            f"{done.stdout}{done.stderr}"
        )
    return done


def readme_block(readme: str, heading: str) -> str:
    """The first fenced block of the README's section whose heading starts with heading."""
    lines = readme.splitlines()
    for start, line in enumerate(lines):
        if line.startswith("## ") and line[3:].strip().startswith(heading):
            break
    else:
        raise Failure(f'the README has no section "## {heading}"')
    block = None
    for line in lines[start + 1 :]:
        if block is None:
            if line.startswith("#") and not line.startswith("###"):
                break  # the next section of the same level began
            if line.startswith("```"):
                block = []
        elif line.startswith("```"):
            text = "\n".join(block).strip()
            if not text:
                raise Failure(f'the command block under "## {heading}" is empty')
            return text
        else:
            block.append(line)
    raise Failure(f'the README\'s section "## {heading}" has no complete fenced command block')


def ccache_environment(caller_env) -> dict:
    """The caller's cache folder and configuration file, which a new HOME would hide."""
    kept = {}
    done = tool(["ccache", "-k", "cache_dir"], caller_env, check=False)
    if done.returncode == 0 and done.stdout.strip():
        kept["CCACHE_DIR"] = done.stdout.strip()
    done = tool(["ccache", "-sv"], caller_env, check=False)
    match = re.search(r"^Config file:\s*(\S.*)$", done.stdout, re.MULTILINE)
    if "CCACHE_CONFIGPATH" not in caller_env and match and Path(match.group(1)).is_file():
        kept["CCACHE_CONFIGPATH"] = match.group(1).strip()
    return kept


class Sandbox:
    """A new user's folders in one temporary folder."""

    def __init__(self, werror: bool):
        self.root = Path(tempfile.mkdtemp(prefix="quorvane-readme-"))
        self.home = self.root / "home"
        self.runtime = self.root / "runtime"
        self.temp = self.root / "tmp"
        self.clone = self.root / "clone"
        for folder in (self.home, self.runtime, self.temp):
            folder.mkdir(mode=0o700)
        caller = dict(os.environ)
        env = {
            key: value
            for key, value in caller.items()
            if not key.startswith(("XDG_", "QT_", "DBUS_", "CCACHE_STATSLOG"))
            and key
            not in ("HOME", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "PWD")
        }
        env.update(ccache_environment(caller))
        env.update(
            HOME=str(self.home),
            XDG_CONFIG_HOME=str(self.home / ".config"),
            XDG_CACHE_HOME=str(self.home / ".cache"),
            XDG_DATA_HOME=str(self.home / ".local/share"),
            XDG_STATE_HOME=str(self.home / ".local/state"),
            XDG_RUNTIME_DIR=str(self.runtime),
            TMPDIR=str(self.temp),
            CCACHE_STATSLOG=str(self.root / "ccache-stats.log"),
        )
        env.setdefault("LANG", "C.UTF-8")
        # The clone is built with the warning setting of the build that runs this check (CI's
        # when CI runs it), so the two compile alike and the cache serves the clone.
        if werror:
            env["CI"] = "true"
        self.env = env

    @property
    def documents(self) -> Path:
        return self.home / "Documents"

    @property
    def error_log(self) -> Path:
        return self.documents / "Quorvane/LOG/error.log"

    @property
    def database(self) -> Path:
        return self.documents / "Quorvane/Database/Quorvane.skn"

    def remove(self) -> None:
        shutil.rmtree(self.root, ignore_errors=True)


class ProgramRun:
    """One run of the README's run command under xvfb-run, in its own process group."""

    def __init__(self, sandbox: Sandbox, command: str, log_name: str):
        self.sandbox = sandbox
        self.command = command
        self.log_path = sandbox.root / log_name
        self.process = None
        self.program_pid = None
        self.x_env = None
        self.main_window = None

    def start(self) -> None:
        for attempt in range(3):
            if self.process is not None:
                self.log.close()
            self.log = open(self.log_path, "w")
            self.process = subprocess.Popen(
                ["xvfb-run", "-a", "-s", SCREEN, "bash", "-c", self.command],
                cwd=self.sandbox.clone,
                env=self.sandbox.env,
                stdin=subprocess.DEVNULL,
                stdout=self.log,
                stderr=subprocess.STDOUT,
                start_new_session=True,
            )
            # Two X servers started at once may pick the same display; the loser never ran
            # the command and is tried again.
            deadline = time.monotonic() + 2
            while not self.ended() and time.monotonic() < deadline:
                time.sleep(POLL)
            if not self.ended() or "Xvfb failed to start" not in self.log_text() or attempt == 2:
                return
            self.process.wait()
            say("xvfb-run found no free display, trying again")

    def ended(self) -> bool:
        """Whether the run command has ended, leaving it unreaped: while it is a zombie its
        process id, which names its process group, cannot go to another process."""
        if self.process.returncode is not None:
            return True
        state = os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        return state is not None

    def log_text(self) -> str:
        if not self.log.closed:
            self.log.flush()
        return self.log_path.read_text(errors="replace")

    def log_tail(self, lines: int = 40) -> str:
        return "\n".join(self.log_text().splitlines()[-lines:])

    def fail(self, text: str) -> Failure:
        return Failure(f"{text}\n--- the last lines of the run ---\n{self.log_tail()}")

    def find_program(self):
        program = str(self.sandbox.clone / "build/quorvane")
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if os.readlink(entry / "exe") == program and os.getsid(int(entry.name)) == (
                    self.process.pid
                ):
                    return int(entry.name)
            except OSError:
                continue
        return None

    def wait_for_program(self, limit: float) -> None:
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self.ended():
                raise self.fail(f"the run command ended ({self.finish()}) before the program "
                                "started")
            pid = self.find_program()
            if pid is not None:
                self.program_pid = pid
                try:
                    environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
                except OSError:
                    raise self.fail("the program ended as soon as it started")
                values = dict(
                    v.decode(errors="replace").split("=", 1) for v in environ if b"=" in v
                )
                if not values:
                    # Caught in the middle of its exec: the program's file is already in
                    # place but its environment is not yet; look again.
                    time.sleep(POLL)
                    continue
                if "DISPLAY" not in values:
                    raise self.fail("the program runs without a DISPLAY")
                self.x_env = dict(self.sandbox.env, DISPLAY=values["DISPLAY"])
                if "XAUTHORITY" in values:
                    self.x_env["XAUTHORITY"] = values["XAUTHORITY"]
                return
            time.sleep(POLL)
        raise self.fail(f"the program did not start within {limit:.0f} s")

    def windows(self, *criteria) -> list:
        done = tool(["xdotool", "search", "--onlyvisible", *criteria], self.x_env, check=False)
        return [int(line) for line in done.stdout.split()]

    def window_pid(self, window: int):
        done = tool(["xdotool", "getwindowpid", str(window)], self.x_env, check=False)
        return int(done.stdout) if done.returncode == 0 and done.stdout.strip() else None

    def wait_for_main_window(self) -> None:
        deadline = time.monotonic() + WINDOW_LIMIT
        while time.monotonic() < deadline:
            if self.ended():
                raise self.fail(f"the program ended ({self.finish()}) before its window showed")
            for window in self.windows("--name", MAIN_CAPTION_PATTERN):
                if self.window_pid(window) == self.program_pid:
                    self.main_window = window
                    return
            time.sleep(POLL)
        raise self.fail(f'no window "{MAIN_CAPTION}" of the program within {WINDOW_LIMIT} s')

    def screenshot(self, path: Path) -> None:
        """Saves the screen once the window shown last has drawn itself."""
        path.parent.mkdir(parents=True, exist_ok=True)
        deadline = time.monotonic() + SHOT_LIMIT
        while True:
            tool(["import", "-window", "root", str(path)], self.x_env)
            colours = int(tool(["identify", "-format", "%k", str(path)], self.x_env).stdout)
            # An empty screen, or a window not drawn yet, has only a few.
            if colours >= 32:
                say(f"screen saved to {path} ({colours} colours)")
                return
            if time.monotonic() > deadline:
                raise self.fail(f"the screen shows almost nothing ({colours} colours): {path}")
            time.sleep(POLL)

    def close(self, offer_shot: Path) -> bool:
        """Asks the main window to close, answers a backup offer No; True when one showed."""
        tool(["/usr/bin/python3", str(CLOSE_HELPER), str(self.main_window)], self.x_env)
        offered = False
        answered = 0.0
        deadline = time.monotonic() + CLOSE_LIMIT
        while time.monotonic() < deadline:
            if self.ended():
                return offered
            others = [
                w for w in self.windows("--pid", str(self.program_pid)) if w != self.main_window
            ]
            if others and not offered:
                box = others[0]
                time.sleep(0.5)  # a box draws itself just after it shows
                self.screenshot(offer_shot)
                tool(["xdotool", "windowfocus", str(box)], self.x_env, check=False)
                # The box's key for "No", as a user answers it.
                tool(["xdotool", "key", "n"], self.x_env)
                offered = True
                answered = time.monotonic()
                say("a box showed on closing: answered No with its key")
            elif others and time.monotonic() - answered > 10:
                raise self.fail("a window of the program still stands 10 s after the answer No")
            time.sleep(POLL)
        raise self.fail(f"the program did not end within {CLOSE_LIMIT} s of the close request")

    def finish(self) -> int:
        """Ends what is left of the run's process group (the X server, the build, the
        program) and returns the run command's exit code."""
        if self.process is None:
            return 0
        if self.process.returncode is not None:
            self.log.close()
            return self.process.returncode
        for sent in (signal.SIGTERM, signal.SIGKILL):
            if self.ended():
                break
            os.killpg(self.process.pid, sent)
            deadline = time.monotonic() + 10
            while not self.ended() and time.monotonic() < deadline:
                time.sleep(POLL)
        # The group's leader is still unreaped here, so the group is still this run's.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self.process.wait()
        self.log.close()
        return self.process.returncode


def check_ended_cleanly(run: ProgramRun, sandbox: Sandbox) -> None:
    code = run.finish()
    if code != 0:
        raise run.fail(f"the program ended with exit code {code}")
    if sandbox.error_log.exists():
        raise run.fail(f"the program wrote {sandbox.error_log}:\n{sandbox.error_log.read_text()}")


def ccache_summary(sandbox: Sandbox) -> None:
    stats_log = sandbox.root / "ccache-stats.log"
    if not stats_log.exists():
        say("ccache: no compilation went through the cache")
        return
    done = tool(["ccache", "--show-log-stats"], sandbox.env, check=False)
    for line in done.stdout.splitlines():
        if re.match(r"\s*(Hits|Misses):", line):
            say(f"ccache of the clone's build: {line.strip()}")


def check_ci_script(sandbox: Sandbox, test_command: str) -> None:
    """.ci/run does what the README's test command does, and nothing else."""
    script = sandbox.clone / ".ci/run"
    if not script.is_file():
        raise Failure(".ci/run is missing")
    commands = [
        line.strip()
        for line in script.read_text().splitlines()
        if line.strip() and not line.strip().startswith("#")
    ]
    setup = [c for c in commands if c.startswith("set -") or c == 'cd "$(dirname "$0")/.."']
    if commands[: len(setup)] != setup or commands[len(setup) :] != test_command.splitlines():
        raise Failure(
            f".ci/run runs {commands[len(setup):]}, the README's test command is "
            f"{test_command.splitlines()}"
        )
    # Run it with the test command's script replaced by one that notes how it was called.
    recorder = sandbox.clone / "scripts/test.sh"
    notes = sandbox.root / "ci-run.notes"
    recorder.write_text(f'printf "%s|%s|%s\\n" "$0" "$PWD" "$#" >> "{notes}"\n')
    elsewhere = sandbox.temp
    try:
        done = subprocess.run(
            [str(script)], cwd=elsewhere, env=sandbox.env, capture_output=True, text=True,
            timeout=CI_RUN_LIMIT,
        )
    except subprocess.TimeoutExpired:
        raise Failure(f".ci/run did not end within {CI_RUN_LIMIT} s")
    calls = notes.read_text().splitlines() if notes.exists() else []
    expected = f"scripts/test.sh|{sandbox.clone}|0"
    if done.returncode != 0 or calls != [expected]:
        raise Failure(
            f".ci/run (exit {done.returncode}) called the test command as {calls}, expected "
            f"[{expected}]\n{done.stdout}{done.stderr}"
        )
    say(".ci/run runs the README's test command from the top of the tree")


def clone_head(source: Path, sandbox: Sandbox) -> None:
    head = tool(["git", "-C", str(source), "rev-parse", "HEAD"], sandbox.env).stdout.strip()
    tool(["git", "-c", "safe.directory=*", "clone", "--quiet", "--no-checkout", str(source),
          str(sandbox.clone)], sandbox.env)
    tool(["git", "-C", str(sandbox.clone), "checkout", "--quiet", "--detach", head], sandbox.env)
    say(f"cloned HEAD {head[:12]} into {sandbox.clone}")


def run_check(arguments) -> None:
    sandbox = Sandbox(arguments.werror.upper() in ("ON", "1", "TRUE", "YES"))
    runs = []
    try:
        clone_head(Path(arguments.source), sandbox)
        readme = (sandbox.clone / "README.md").read_text()
        run_command = readme_block(readme, "Run")
        test_command = readme_block(readme, "Set up and test")
        say(f"the README's run command: {run_command!r}; its test command: {test_command!r}")
        shots = Path(arguments.shots)

        # 1. The first run builds the program and starts it on a new demo database.
        first = ProgramRun(sandbox, run_command, "first-run.log")
        runs.append(first)
        first.start()
        first.wait_for_program(BUILD_LIMIT)
        say(f"built; the program runs (pid {first.program_pid})")
        ccache_summary(sandbox)
        first.wait_for_main_window()
        say(f'the window "{MAIN_CAPTION}" shows')
        first.screenshot(shots / "readme-1-first-start.png")
        if not sandbox.database.is_file():
            raise first.fail(f"the demo database {sandbox.database} was not created")
        if not (sandbox.clone / "build/run/settings.ini").is_file():
            raise first.fail("the program wrote no build/run/settings.ini")
        first.close(shots / "readme-1-closing-offer.png")
        check_ended_cleanly(first, sandbox)
        say("the close request ended the program with exit code 0 and no error.log")

        # 2. The backup made due today: the second run builds nothing, and closing offers the
        # backup, which the No key declines.
        done = tool(
            [arguments.sknsql, str(sandbox.database)],
            sandbox.env,
            stdin_text="UPDATE Settings_General SET [BackUp.Enabled] = 'True', "
            "[BackUp.Date] = CURRENT_DATE",
        )
        if done.stdout.strip() != "affected: 1":
            raise Failure(f"making the backup due changed no settings row: {done.stdout}")
        second = ProgramRun(sandbox, run_command, "second-run.log")
        runs.append(second)
        second.start()
        second.wait_for_program(NO_BUILD_LIMIT)
        log = second.log_text()
        built = re.search(r"^\[\d+/\d+\] (Building|Linking)", log, re.MULTILINE)
        if "ninja: no work to do." not in log or built:
            raise second.fail("the second run built again")
        say("the second run built nothing")
        second.wait_for_main_window()
        second.screenshot(shots / "readme-2-second-start.png")
        if not second.close(shots / "readme-2-backup-offer.png"):
            raise second.fail("closing with the backup due today offered no backup")
        check_ended_cleanly(second, sandbox)
        archives = [p for p in sandbox.home.rglob("*.zip")]
        if archives:
            raise Failure(f"the answer No still made a backup: {archives}")
        say("the backup offer answered No: exit code 0, no backup, no error.log")

        # 3. CI runs the README's test command.
        check_ci_script(sandbox, test_command)
    finally:
        for run in runs:
            run.finish()
        sandbox.remove()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--sknsql", required=True)
    parser.add_argument("--werror", default="OFF")
    arguments = parser.parse_args()

    def interrupted(number, frame):
        raise Interrupted(f"stopped by signal {number}")

    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGINT, interrupted)
    try:
        run_check(arguments)
    except (Failure, Interrupted) as problem:
        say(f"FAILED: {problem}")
        return 1
    say("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
