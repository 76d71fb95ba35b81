// palisade-cli list: the drives with their volumes, gaps and whole-drive items, numbered as the
// disk list numbers them. By default the removable drives and the drives named in PALISADE_DRIVES,
// with --all the fixed drives too; --watch then reports what arrives and goes until interrupted.

#if !defined(_WIN32)
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/palisade-cli/cli_args.h"
#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/console.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/source_args.h"
#include "app/palisade-cli/terminal_text.h"
#include "platform/device_watcher.h"
#include "platform/environment.h"
#include "platform/error_codes.h"
#include "shell/display_text.h"
#include "storage/drive_table.h"
#include "storage/volume_enumerator.h"

namespace palisade::cli {

namespace {

// Events of one device change come in a burst (disk, then partitions, then udev's probing): the
// list is taken again once the burst has been quiet this long.
constexpr int kSettleMs = 1500;

// Written by the signal handler and polled by Watch. volatile sig_atomic_t is the type the
// language lets a handler store to.
volatile std::sig_atomic_t g_stop = 0;

// Does nothing but set the flag, since little else is allowed inside a signal handler; Watch ends
// at its next look.
void OnSignal(int) { g_stop = 1; }

// These words are values in the JSON output, so changing one changes what scripts read. The table
// shows its own wording for gaps and whole drives.
const char* KindText(VolumeItemKind kind) {
  switch (kind) {
    case VolumeItemKind::kVolume: return "volume";
    case VolumeItemKind::kGap: return "unallocated";
    case VolumeItemKind::kWholeDrive: return "whole drive";
  }
  return "";
}

// Turns the error of a drive into a text for the user; both callers use it only when the error is
// not 0. Refused access and a missing medium get their own wording, the rest the system's.
std::string DriveProblem(const DriveSummary& drive) {
  if (drive.error == kErrorAccessDenied) {
#if defined(_WIN32)
    return "access denied: reading drives needs a command prompt run as administrator";
#else
    // Root can still be refused: a container's device policy or a security module decides then.
    if (HasAdministratorRights()) return "permission denied, even to root (a container or security policy forbids it)";
    struct stat st {};
    // A failed stat or a group id without a name leaves a null pointer, and the message then says
    // "its group". For a node owned by group disk it says "group 'disk'".
    const group* owner = ::stat(drive.path.c_str(), &st) == 0 ? ::getgrgid(st.st_gid) : nullptr;
    const std::string group = owner != nullptr ? std::string("group '") + owner->gr_name + "'" : "its group";
    return "permission denied: reading drives needs root (sudo) or membership of " + group;
#endif
  }
  if (drive.error == kErrorNotReady) return "no medium";
  return SystemMessage(drive.error);
}

// Decides for whole drives what ShownItems decides for single items during --watch.
bool Shown(const DriveSummary& drive, bool all) { return all || drive.removable || drive.fromEnvironment; }

// Writes one complete object, so the caller must have opened an array or set a key before. The
// list and the --watch events share it and so have the same fields.
void WriteItem(JsonWriter& out, const VolumeInfo& info) {
  out.BeginObject();
  out.Field("number", info.numberOnDrive)
      .Field("kind", KindText(info.kind))
      .Field("device", info.deviceName)
      .Field("volume_path", info.volumePath)
      .Field("drive", info.driveNumber)
      .Field("partition_number", info.partitionNumber)
      .Field("first_sector", info.firstSector)
      .Field("sector_count", info.sectorCount)
      .Field("bytes_per_sector", info.bytesPerSector)
      .Field("total_bytes", info.totalBytes);
  // The free space is the mounted file system's; of a volume that is not mounted it is not known.
  if (info.kind == VolumeItemKind::kVolume && info.mountPoint.empty()) {
    // Null keeps "not known" apart from a volume with 0 bytes free.
    out.Key("used_bytes").Null().Key("free_bytes").Null();
  } else {
    out.Field("used_bytes", info.usedBytes).Field("free_bytes", info.freeBytes);
  }
  out.Field("size", SizeText(info.totalBytes))
      .Field("file_system", info.fileSystemName)
      .Field("fs_code", info.FsCode)
      .Field("label", info.label)
      .Field("mount_point", info.mountPoint)
      .Field("removable", info.removable);
  out.EndObject();
}

// Gaps have no device to name. PrintList measures this same text for the column width, so a change
// here keeps the table aligned.
std::string DeviceText(const VolumeInfo& info) {
  return info.kind == VolumeItemKind::kGap ? "(unallocated)" : info.deviceName;
}

// deviceWidth is a minimum: a longer name is printed whole and pushes the rest to the right, and 0
// means no padding, as in the --watch lines.
std::string ItemLine(const VolumeInfo& info, int deviceWidth) {
  const std::string fs = info.kind == VolumeItemKind::kVolume
                             ? (info.fileSystemName.empty() ? "unknown" : info.fileSystemName)
                             : (info.kind == VolumeItemKind::kWholeDrive ? "(whole drive)" : "-");
  // Only volumes have a number: the one --volume takes.
  const std::string number = info.kind == VolumeItemKind::kVolume ? std::to_string(info.numberOnDrive) : "-";
  // snprintf cuts a line that would not fit, at 1023 characters, so a very long label or mount
  // point shortens the row instead of overrunning the buffer.
  char line[1024];
  std::snprintf(line, sizeof(line), "%4s  %-*s %12llu %12llu  %-10s  %-13s  %-16s %s", number.c_str(), deviceWidth,
                TerminalText(DeviceText(info)).c_str(), static_cast<unsigned long long>(info.firstSector),
                static_cast<unsigned long long>(info.sectorCount), SizeText(info.totalBytes).c_str(), fs.c_str(),
                TerminalText(info.label).c_str(), TerminalText(info.mountPoint).c_str());
  // The padding of the label column is left over when there is no mount point; the loop below
  // strips it from the end.
  std::string text = line;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The JSON document is built along the way in both modes but filled and printed only with --json.
// A drive that cannot be read is shown with its reason and does not change the result, which is 0.
int PrintList(const VolumeEnumerator& enumerator, bool all, bool json) {
  JsonWriter out;
  out.BeginObject().Key("drives").BeginArray();
  std::size_t shown = 0;
  for (const DriveSummary& drive : enumerator.Drives()) {
    if (!Shown(drive, all)) continue;
    ++shown;
    // A drive may have no entry, so each use below compares with end() first.
    const auto found = enumerator.Volumes().find(drive.driveNumber);
    if (json) {
      out.BeginObject();
      out.Field("number", drive.driveNumber)
          .Field("path", drive.path)
          .Field("name", drive.name)
          .Field("removable", drive.removable)
          .Field("from_environment", drive.fromEnvironment)
          .Field("length_bytes", drive.lengthBytes)
          .Field("size", SizeText(drive.lengthBytes))
          .Field("bytes_per_sector", drive.bytesPerSector)
          .Field("error", drive.error)
          .Field("message", drive.error != 0 ? DriveProblem(drive) : std::string());
      out.Key("items").BeginArray();
      if (found != enumerator.Volumes().end()) {
        for (const VolumeInfo& info : found->second) WriteItem(out, info);
      }
      out.EndArray().EndObject();
      continue;
    }
    std::printf("Drive %d  %s  %s", drive.driveNumber, drive.path.c_str(), drive.removable ? "removable" : "fixed");
    if (drive.error != 0) {
      std::printf("  cannot be listed: %s\n\n", DriveProblem(drive).c_str());
      continue;
    }
    std::printf("  %s  (%u-byte sectors)\n", SizeText(drive.lengthBytes).c_str(), drive.bytesPerSector);
    // The width starts at 16 and grows to the longest device text of this drive, so each drive has
    // a table of its own width.
    int width = 16;
    if (found != enumerator.Volumes().end()) {
      for (const VolumeInfo& info : found->second) width = std::max(width, static_cast<int>(DeviceText(info).size()));
    }
    // The column widths repeat those in ItemLine; change both together or the headings no longer
    // stand over their columns.
    std::printf("%4s  %-*s %12s %12s  %-10s  %-13s  %-16s %s\n", "#", width, "DEVICE", "FIRST", "SECTORS", "SIZE",
                "FILE SYSTEM", "LABEL", "MOUNTED ON");
    if (found != enumerator.Volumes().end()) {
      for (const VolumeInfo& info : found->second) std::printf("%s\n", ItemLine(info, width).c_str());
    }
    std::printf("\n");
  }
  out.EndArray().EndObject();
  if (json) {
    std::printf("%s\n", out.Text().c_str());
  } else if (shown == 0) {
    std::printf("No removable drives found%s.\n", all ? "" : " (--all lists the fixed drives too)");
  }
  // Only drives that are shown count: a refused fixed drive hidden for want of --all does not
  // bring up the hint about rights.
  const bool refused = std::any_of(enumerator.Drives().begin(), enumerator.Drives().end(),
                                   [&](const DriveSummary& d) { return Shown(d, all) && d.error == kErrorAccessDenied; });
#if defined(_WIN32)
  if (refused && !HasAdministratorRights()) {
    std::fprintf(stderr, "palisade-cli list: some drives cannot be read; run it as administrator\n");
  }
#else
  if (refused && !HasAdministratorRights()) {
    std::fprintf(stderr, "palisade-cli list: some drives cannot be read without root; run it with sudo\n");
  }
#endif
  // Output to a pipe is buffered, and with --watch the program goes on running; the flush hands
  // the list over now.
  std::fflush(stdout);
  return 0;
}

// With --json each change is an object on a line of its own, so a reader can take the events one
// by one while the watch goes on.
void PrintChanges(const std::vector<VolumeInfo>& items, bool added, bool json) {
  for (const VolumeInfo& info : items) {
    if (json) {
      JsonWriter out;
      out.BeginObject().Field("event", added ? "added" : "removed").Key("item");
      WriteItem(out, info);
      out.EndObject();
      std::printf("%s\n", out.Text().c_str());
    } else {
      std::printf("%s drive %d  %s\n", added ? "+" : "-", info.driveNumber, ItemLine(info, 0).c_str());
    }
  }
  std::fflush(stdout);
}

// Filters changes as the list filters drives. An item does not say whether its drive came from the
// environment, so the variable itself is looked at.
std::vector<VolumeInfo> ShownItems(const std::vector<VolumeInfo>& items, bool all) {
  // PALISADE_DRIVES replaces the whole table: then every drive is one the user named.
  const char* named = std::getenv(kDrivesVariable);
  // A variable that is set but empty counts as not set.
  const bool every = all || (named != nullptr && named[0] != '\0');
  std::vector<VolumeInfo> shown;
  for (const VolumeInfo& info : items) {
    if (every || info.removable) shown.push_back(info);
  }
  return shown;
}

// Compares the volumes with the last known set after each burst of device events and prints the
// difference. Returns 1 when the watcher cannot start and 0 once a signal ends the loop.
int Watch(VolumeEnumerator& enumerator, bool all, bool json) {
  DeviceWatcher watcher;
  if (std::int32_t rc = watcher.Start(); rc != kErrorSuccess) {
    std::fprintf(stderr, "palisade-cli list: cannot watch for devices: %s\n", SystemMessage(rc).c_str());
    return 1;
  }
  // Installed only once the watcher runs; from here a stop signal ends the loop below in an
  // orderly way.
  OnStopSignals(OnSignal);
  // Left out with --json, where it would not parse as one of the events.
  if (!json) std::printf("Watching for drives that arrive or go (Ctrl+C ends)...\n");
  std::fflush(stdout);
  std::vector<VolumeInfo> kept;
  // The set that later changes are measured against.
  enumerator.ListAllVolumes(kept);
  while (g_stop == 0) {
    // The wait is limited to half a second so that g_stop is looked at regularly even when no
    // device changes.
    if (!watcher.WaitForEvent(500)) continue;
    DeviceEvent event;
    // The events are read only to empty the queue. What they say does not matter, because the
    // change is found by comparing lists.
    while (watcher.ReadEvent(event)) {
    }
    // Wait for the burst to settle before listing again.
    while (g_stop == 0 && watcher.WaitForEvent(kSettleMs)) {
      while (watcher.ReadEvent(event)) {
      }
    }
    // The settling loop also ends on a signal; the volumes are then not compared again.
    if (g_stop != 0) break;
    std::vector<VolumeInfo> removed;
    std::vector<VolumeInfo> added;
    // Both comparisons use the same old set, so kept may be replaced only after them.
    enumerator.FindRemovedVolumes(kept, removed);
    enumerator.FindNewVolumes(kept, added);
    // Removals are printed first, so a volume that was replaced reads as gone and then arrived.
    PrintChanges(ShownItems(removed, all), false, json);
    PrintChanges(ShownItems(added, all), true, json);
    // Makes the current set the new base; otherwise the same change would be reported again after
    // the next burst.
    enumerator.ListAllVolumes(kept);
  }
  return 0;
}

}  // namespace

int RunList(int argc, char** argv) {
  // --drive is declared for the lost-volume search. Without --lost nothing asks for it, so
  // Problem() reports it.
  ArgList args(argc, argv, {"--drive"});
  // Branches off before the other queries because RunListLost asks for its own options and checks
  // them itself.
  if (args.Flag("--lost")) return RunListLost(args);
  const bool all = args.Flag("--all");
  const bool json = args.Flag("--json");
  const bool watch = args.Flag("--watch");
  // The plain list takes no positional words, so one is refused even when the options are all
  // understood.
  if (const std::string problem = args.Problem(); !problem.empty() || !args.Positional().empty()) {
    return UsageError("list", problem.empty() ? "unexpected argument " + TerminalText(args.Positional().front()) : problem);
  }
  VolumeEnumerator enumerator;
  // A result of 0 is taken as not being able to list at all; having no drive to show is handled in
  // PrintList.
  if (enumerator.EnumerateVolumes() == 0) {
    std::fprintf(stderr, "palisade-cli list: cannot list the drives (/sys/block cannot be read)\n");
    return 1;
  }
  // Watching starts only after a printed list, so the user has the state that the later + and -
  // lines refer to.
  if (int rc = PrintList(enumerator, all, json); rc != 0 || !watch) return rc;
  return Watch(enumerator, all, json);
}

}  // namespace palisade::cli
