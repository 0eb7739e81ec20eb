#pragma once

namespace tovi {

// Version of the job contract: "v" of turn requests, ask polls and result envelopes, and the
// version a push must carry.
inline constexpr int macContractVersion = 4;
// Most nodes in one window snapshot.
inline constexpr int maxSnapshotNodes = 400;
// Most UTF-16 units kept of a snapshot node's text and of a history event's detail.
inline constexpr int maxFieldText = 300;

}  // namespace tovi
