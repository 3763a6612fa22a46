"""Checks the core's module-definition file against the operations in its header
and against the ordinals the closed core exports, written out below: the same
names, every one NONAME, each at its own ordinal."""
import re
import sys

# The ordinal of each operation in the closed core library.
ORDINALS = {
    "core_is_connected": 13,
    "core_send_command": 20,
    "core_send_message": 24,
    "core_newest_int_sample": 51,
    "core_newest_float_sample": 53,
    "core_eye_available": 54,
    "core_send_key_button": 73,
    "core_dummy_open": 81,
    "core_tracker_version": 90,
    "core_open_connection": 101,
    "core_close_connection": 102,
    "core_pump_delay": 109,
    "core_receive_data_file": 129,
    "core_open_data_file": 132,
    "core_set_offline_mode": 133,
    "core_start_recording": 136,
    "core_stop_recording": 138,
    "core_tracker_setup": 140,
    "core_close_data_file": 141,
    "core_set_tracker_address": 150,
    "core_set_hook_table": 406,
    "core_get_hook_table": 411,
}


def main(header, deffile):
    declared = set(re.findall(r"\b(core_\w+)\s*\(", open(header).read()))
    entries = re.findall(r"^\s*(core_\w+)\s+@(\d+)(.*)$", open(deffile).read(), re.M)
    named = {name for name, _, _ in entries}
    ordinals = [int(o) for _, o, _ in entries]
    problems = []
    if declared != named:
        problems.append(f"only in header: {sorted(declared - named)}; only in .def: {sorted(named - declared)}")
    if len(set(ordinals)) != len(ordinals):
        problems.append("duplicate ordinals")
    problems += [f"{n} is not NONAME" for n, _, rest in entries if "NONAME" not in rest.split()]
    in_def = {name: int(o) for name, o, _ in entries}
    problems += [f"{n} is @{in_def.get(n)} in the .def, the core exports it at @{o}"
                 for n, o in ORDINALS.items() if in_def.get(n) != o]
    if len(entries) != 22:
        problems.append(f"{len(entries)} operations, expected 22")
    for p in problems:
        print(p)
    print(f"{len(entries)} operations checked: " + ("ok" if not problems else "FAILED"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
