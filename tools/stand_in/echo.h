#pragma once
// The stand-in's `--echo`: one line for people per recorded event, so a demo can show a job's
// turns as they happen without a JSON tool. Built only from the record line (which holds no
// credential) and the reply body; pairing codes, receipts and addressees are left out too.

#include <string>

#include "support/json.h"

namespace tovi::standin {

// The summary of one record line (see stand_in.h); `reply` is the body answered to a request
// (null when there was none or it was not JSON).
std::string echoLine(const Json& record, const Json& reply);

}  // namespace tovi::standin
