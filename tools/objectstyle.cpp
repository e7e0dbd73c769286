#include "objectstyle.h"

namespace {

template <class T>
RecordStyle Outlined(uint8_t* record) {
    return {&reinterpret_cast<T*>(record)->pen, nullptr};
}

template <class T>
RecordStyle Filled(uint8_t* record) {
    T* r = reinterpret_cast<T*>(record);
    return {&r->pen, &r->brush};
}

}  // namespace

RecordStyle StyleOf(int32_t kind, uint8_t* record) {
    switch (kind) {
        case kObjectPoint: return Outlined<PointObject>(record);
        case kObjectLine: return Outlined<LineObject>(record);
        case kObjectRectangle: return Filled<RectangleObject>(record);
        case kObjectPolyline:
        case kObjectBezier:
        case kObjectCurve:
        case kObjectPolyBezier: return Outlined<PolylineObject>(record);
        case kObjectPolygon: return Filled<PolygonObject>(record);
        case kObjectEllipse: return Filled<EllipseObject>(record);
        case kObjectCircle: return Filled<CircleObject>(record);
        case kObjectArc: return Outlined<ArcObject>(record);
        case kObjectPie:
        case kObjectChord: return Filled<ChordObject>(record);
        case kObjectClosedCurve: return Outlined<ClosedCurveObject>(record);
        case kObjectPath: return Outlined<PathObject>(record);
        case kObjectRoundRect: return Outlined<RoundRectObject>(record);
        default: return {};
    }
}
