# Sourced by test.sh: what a run leaves behind on the machine. A listing of
# the entries of the shared temporary folders and the home folder, and of the
# users and groups, taken before the run and compared after it. It assumes
# that nothing else on the machine adds to these meanwhile.

# Prints the listing, sorted, a line an entry.
leftovers_listing() {
  {
    find /tmp /var/tmp /dev/shm -mindepth 1 -maxdepth 1 2>/dev/null
    # Two levels of the home folder: tools add below folders that exist already (~/.config, ~/.local).
    find "$HOME" -mindepth 1 -maxdepth 2 2>/dev/null
    # A Java VM keeps its counters in /tmp/hsperfdata_<user>/<pid> and removes the file as it
    # ends: a file left there is a VM that never ended.
    find /tmp -mindepth 2 -maxdepth 2 -path '/tmp/hsperfdata_*/*' 2>/dev/null
    getent passwd | sed 's/:.*//; s/^/user /'
    getent group | sed 's/:.*//; s/^/group /'
  } | LC_ALL=C sort -u
}

# What may appear, as whole lines (extended regular expressions):
leftovers_allowed=(
  # The folder of the X servers' sockets, which an X server makes when it is missing; other
  # servers of the machine may use it, so it is never removed.
  '/tmp/\.X11-unix'
  # The per-user folder of the Java VMs' counters: every VM of the build (javac, jar) and of the
  # release's scripts makes it; its files are checked above.
  '/tmp/hsperfdata_[^/]+'
)

# Given the listing from before the run: prints each new entry and fails when there is one.
leftovers_check() {
  local before="$1" new pattern
  new="$(LC_ALL=C comm -13 <(printf '%s\n' "$before") <(leftovers_listing))"
  for pattern in "${leftovers_allowed[@]}"; do
    new="$(grep -Evx -- "$pattern" <<<"$new" || true)"
  done
  if [ -n "$new" ]; then
    echo "FAILED: the run left these behind:"
    sed 's/^/  /' <<<"$new"
    return 1
  fi
  echo "the run left nothing behind"
}
