#!/usr/bin/python3
"""make deb's packaging step, with only the programs that a fresh Debian 12
has once scripts/install-deps.sh --package has installed what it names.

A fresh Debian has its required and essential packages, and the git and make
that the README has a newcomer install first. The packages the script names
are read from the line it gives a user who can install nothing; each of
those, with all it depends on as installed here, adds its programs. CPack
then builds the package of this build with no other program on its PATH.

    package_tools_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def fail(message, output=""):
    print(message, file=sys.stderr)
    if output:
        print("".join("  | " + line + "\n" for line in output.rstrip().splitlines()), file=sys.stderr)
    sys.exit(1)


def named_packages(source_dir, work):
    """The packages install-deps.sh --package names when none is installed
    and the user can install nothing: the one apt-get line it prints."""
    fakes = os.path.join(work, "fakes")
    os.mkdir(fakes)
    for name, body in (("dpkg-query", "exit 1"), ("id", "echo 1000")):
        with open(os.path.join(fakes, name), "w") as f:
            f.write(f"#!/bin/sh\n{body}\n")
        os.chmod(os.path.join(fakes, name), 0o755)
    os.symlink(shutil.which("grep"), os.path.join(fakes, "grep"))
    run = subprocess.run(["/bin/sh", os.path.join(source_dir, "scripts", "install-deps.sh"), "--package"],
                         env={"PATH": fakes}, capture_output=True, text=True)
    line = re.search(r"apt-get install -y --no-install-recommends (.*)", run.stderr)
    if run.returncode != 1 or not line:
        fail("install-deps.sh --package gave no apt-get line to a user who can install nothing", run.stderr)
    return line.group(1).split()


def installed_packages():
    """Every installed package: its Essential and Priority fields and what it depends on."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}\t${Package}\t${Essential}\t${Priority}\t"
                          "${Pre-Depends}, ${Depends}\n"], capture_output=True, text=True, check=True).stdout
    packages = {}
    for line in out.splitlines():
        status, name, essential, priority, depends = line.split("\t")
        if status == "installed":
            packages[name] = (essential == "yes" or priority == "required", depends)
    return packages


def with_dependencies(roots, packages):
    """The roots and every package they depend on, through the installed one
    of each choice (a | b), as apt would have installed them here."""
    wanted = set()
    todo = [r for r in roots if r in packages]
    missing = [r for r in roots if r not in packages]
    if missing:
        fail("not installed here, so their programs cannot be tried: " + " ".join(missing))
    while todo:
        name = todo.pop()
        if name in wanted:
            continue
        wanted.add(name)
        for clause in packages[name][1].split(","):
            choices = [re.sub(r"[\s(].*", "", c.strip()).split(":")[0] for c in clause.split("|") if c.strip()]
            chosen = next((c for c in choices if c in packages), None)
            if chosen:
                todo.append(chosen)
    return wanted


PROGRAM_FOLDERS = ("/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin")


def masking_script(names, work):
    """The shell steps that leave in each folder of programs only these
    packages' programs: a folder of their own, each program mounted in it
    where it stands (a program that finds its files beside itself, as CMake
    does, finds them there), then that folder over the real one."""
    only = {folder: os.path.join(work, "only" + folder.replace("/", "_")) for folder in PROGRAM_FOLDERS}
    for path in only.values():
        os.mkdir(path)
    steps = []
    for name in sorted(names):
        files = subprocess.run(["dpkg-query", "-L", name], capture_output=True, text=True).stdout.split("\n")
        for path in files:
            # Debian's /bin and /sbin are /usr's.
            path = re.sub(r"^/(s?bin)/", r"/usr/\1/", path)
            folder, program = os.path.split(path)
            if folder not in only or not os.path.lexists(path) or os.path.isdir(path):
                continue
            placed = os.path.join(only[folder], program)
            if os.path.lexists(placed):
                continue
            if os.path.islink(path):
                os.symlink(os.readlink(path), placed)
            elif os.access(path, os.X_OK):
                open(placed, "w").close()
                steps.append(f"mount --bind {path} {placed}")
    steps += [f"mount --rbind {only[folder]} {folder}" for folder in PROGRAM_FOLDERS if os.path.isdir(folder)]
    return steps


def main():
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0:
        print("SKIPPED: the packaging tools' test runs as root, to show CPack only some programs")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as work:
        listed = named_packages(source_dir, work)
        packages = installed_packages()
        fresh = [name for name, (base, _) in packages.items() if base] + ["apt", "git", "make"]
        steps = masking_script(with_dependencies(fresh + listed, packages), work)
        out_dir = os.path.join(work, "out")
        # CMake looks for a program in the system's folders too, whatever the
        # PATH: in a mount namespace of its own, the folders themselves show
        # only the chosen programs.
        script = os.path.join(work, "cpack.sh")
        with open(script, "w") as f:
            f.write("set -e\n" + "\n".join(steps) + "\n")
            f.write(f"exec cpack -G DEB --config {build_dir}/CPackConfig.cmake -B {out_dir}\n")
        run = subprocess.run(["unshare", "--mount", "--propagation", "private", "/bin/sh", script],
                             cwd=build_dir, env={"PATH": ":".join(PROGRAM_FOLDERS), "HOME": work, "LC_ALL": "C"},
                             capture_output=True, text=True)
        if run.returncode != 0:
            fail("CPack failed with the programs of a fresh Debian and of: " + " ".join(listed),
                 run.stdout + run.stderr)
        debs = [f for f in os.listdir(out_dir) if f.endswith(".deb")]
        if len(debs) != 1:
            fail("CPack made no package", run.stdout + run.stderr)
        # The dependencies come from dpkg-shlibdeps, which reads the executable's libraries.
        depends = subprocess.run(["dpkg-deb", "-f", os.path.join(out_dir, debs[0]), "Depends"],
                                 capture_output=True, text=True, check=True).stdout
        if not re.search(r"\blibc6 \(>= ", depends):
            fail("the package's dependencies were not found from its executable: " + depends)


if __name__ == "__main__":
    main()
