#pragma once
// Where a running app's simulated desktop lives. The world file in the bundle is only the starting
// desktop, never written: the app's first start copies it into the app's data folder, and from
// then on that copy is the live world, as it stands. The app tells the fake desktop tool and the
// fake open program where the live world is through $TOVI_SIM_WORLD; run without it (from a
// bundle or a test folder), they use the "world.json" beside them. They keep their call records
// beside the world they use.

#include <filesystem>
#include <optional>
#include <string>

namespace tovi {

// Names the live world file (an absolute path) in the environment of the simulated tools.
inline constexpr const char* worldVariable = "TOVI_SIM_WORLD";

struct LiveWorld {
  std::optional<std::filesystem::path> file;  // the live world, readable as a world
  std::string error;                          // otherwise: names the file and why it cannot be used
};

// The live world "world.json" in `folder`. When there is none yet, the `bundled` world is copied
// there byte for byte (the folder made owner-only when missing); a bundled world that is not a
// world is not copied. A live world that exists is used as it stands; one that cannot be read or
// is not a world (bad JSON, nesting too deep, entries of the wrong form) gives an error that also
// says how to get a fresh copy (remove it); it is left as it is.
LiveWorld prepareLiveWorld(const std::filesystem::path& bundled, const std::filesystem::path& folder);

// The world file a simulated tool in `programFolder` answers from: $TOVI_SIM_WORLD when it holds
// an absolute path, else "world.json" in `programFolder`.
std::filesystem::path toolWorldFile(const std::filesystem::path& programFolder);

}  // namespace tovi
