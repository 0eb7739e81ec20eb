/*
 * Gives GoogleTest short readable forms of the two result types, so a failed expectation shows an
 * outcome's name and text. It finds these PrintTo overloads by argument-dependent lookup, so they
 * have to stay in the namespace of the types they print.
 */
#pragma once
// Readable test failures for the driver's result types.

#include <nlohmann/json.hpp>

#include <ostream>

#include "driver/desktop_driver.h"
#include "support/overloaded.h"

namespace tovi {

inline void PrintTo(const DriverOutcome& o, std::ostream* os) {
  // With no catch-all lambda, a new alternative in the variant stops compilation here until it
  // gets a word of its own.
  std::visit(overloaded{[&](const DriverOutcome::Differs& c) { *os << "differs(" << c.text << ")"; },
                        [&](const DriverOutcome::Failed& c) { *os << "failed(" << c.text << ")"; },
                        [&](const DriverOutcome::Ok&) { *os << "ok"; },
                        [&](const DriverOutcome::StaleRef&) { *os << "staleRef"; },
                        [&](const DriverOutcome::PermissionDenied&) { *os << "permissionDenied"; },
                        [&](const DriverOutcome::Unknown&) { *os << "unknown"; }},
             o.value);
}

inline void PrintTo(const AgentSnapshot& s, std::ostream* os) {
  // Of a Failed just the text is shown, not the other fields it can carry, so two unequal ones may
  // print alike.
  std::visit(overloaded{[&](const AgentSnapshot::Tree& t) {
                          *os << "tree(window=" << t.window.value_or("<none>") << ", id=" << t.id.value_or("<none>")
                              << ", complete=" << t.complete << ", root=" << t.root.dump() << ")";
                        },
                        [&](const AgentSnapshot::Failed& c) { *os << "failed(" << c.text << ")"; },
                        [&](const AgentSnapshot::PermissionDenied&) { *os << "permissionDenied"; }},
             s.value);
}

}  // namespace tovi
