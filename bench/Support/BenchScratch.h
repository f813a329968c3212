// Where bench programs keep their files: one scratch folder per run under the temporary folder (and one under
// the tmpfs /dev/shm for benchmarks that want memory-backed files), named orrbench-<pid>-..., removed when
// the run ends, also when it ends by an uncaught exception or a fatal signal. A run that was killed outright
// leaves its folders to the next run, which removes every orrbench folder whose process is gone.
// The shared main sets TMPDIR to the run's folder, so std::filesystem::temp_directory_path() lands there too.
#pragma once

#include <string>

namespace benchsupport {

// The run's scratch folder under the temporary folder; made on first use.
const std::string& tmpDir();
// The run's scratch folder on /dev/shm (a tmpfs), or tmpDir() where /dev/shm is not writable.
const std::string& shmDir();
// A new empty folder inside tmpDir() (or shmDir() with `inShm`), named after `tag`.
std::string makeFolder(const std::string& tag, bool inShm = false);
// The source tree: $ORRINDAL_SOURCE_DIR, else the tree this program was built from.
std::string sourceDir();

// The shared main's part: folders of runs whose process is gone are removed, and this run's at its end.
void sweepOrphans();
void removeScratch();
void installCleanUp();

} // namespace benchsupport
