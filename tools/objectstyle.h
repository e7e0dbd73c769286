// Where an object record keeps its pen and its brush, by kind.
#pragma once

#include <cstdint>

#include "host/records.h"

struct RecordStyle {
    ObjectPen* pen = nullptr;
    ObjectBrush* brush = nullptr;  // filled kinds only
};

// The pen and brush inside record, an object of the kind as
// VectorGetObjectData fills it; both null for a kind the engine does not
// know.
RecordStyle StyleOf(int32_t kind, uint8_t* record);
