// The format versions of the curriculum engine's streams, which the start-up report names: the activity-graph
// stream (its first value, IAGStreamRequest::cm_formatTag) and the learner log records.
#pragma once

#include <cstdint>

constexpr int32_t SUPER_STREAM_VERSION = 23;
constexpr int32_t SUPER_LOG_VERSION = 3;
