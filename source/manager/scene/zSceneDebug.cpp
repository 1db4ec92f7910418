/*
 * Draws a scene's debug overlay and its profiler text. Debug first gathers the core items that
 * serve as bones in any object's skin, then hands lights, objects and every camera except the
 * current one to DebugDrawItem. It draws triggers itself as boxes, then labels items through
 * DebugDrawItemLabel. DebugDrawItem draws a linked bone as a pyramid when flag value 2 is set, and
 * anything else as a cross, plus a bounding box for objects when flag value 4 is set. Labels and
 * profiler lines share the raster font that CreateProfiler creates and loads; labels also need a
 * current camera. UpdateProfiler writes shadowed timing lines in normalised screen units and
 * returns the next free y.
 */
#include "core/camera/zCamera.h"
#include "core/font/zRasterFont.h"
#include "core/geometry/zGeometryOctree.h"
#include "core/render/zRenderer.h"
#include "framework/math/zMatrix3.h"
#include "framework/system/zLogStream.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zScene.h"
#include "script/zScriptMaster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <unordered_set>

namespace {

// Each colour is four floats handed to the renderer; the bone and plate colours have a fourth
// component below one.
constexpr float CrossColour[4] = {0.75f, 0.75f, 0.75f, 1.0f};
constexpr float BoneColour[4] = {0.65f, 0.65f, 0.75f, 0.5f};
constexpr float ActiveTriggerColour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr float InactiveTriggerColour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr float PlateColour[4] = {0.5f, 0.5f, 0.5f, 0.7f};
constexpr float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float Black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr float EvaluateColour[4] = {1.0f, 0.0f, 0.25f, 1.0f};
constexpr float ScriptColour[4] = {1.0f, 0.75f, 0.0f, 1.0f};
constexpr float PhysicColour[4] = {0.75f, 0.75f, 0.75f, 1.0f};
constexpr float RenderColour[4] = {0.75f, 1.0f, 0.25f, 1.0f};
constexpr float InterfaceColour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
constexpr float HeadingColour[4] = {0.75f, 0.5f, 1.0f, 1.0f};
constexpr float Pi = 3.14159265f;

// Kinds other than these four get an empty prefix, so their label is the bare name.
const char* KindLabel(int32_t kind)
{
    switch (kind) {
    case zMItem::KindCamera:
        return "Camera: ";
    case zMItem::KindObject:
        return "Object: ";
    case zMItem::KindLight:
        return "Light: ";
    case zMItem::KindTrigger:
        return "Trigger: ";
    default:
        return "";
    }
}

// Each pass starts from a fresh cursor, and every entry of the list is treated as a manager item.
template <class Visit> void ForEachItem(const zSceneItemList& list, Visit visit)
{
    zLinkedListCursor cursor = {};
    while (zLinkedListIdEntry* entry = list.NextAs<zLinkedListIdEntry>(cursor))
        visit(static_cast<zMItem*>(entry));
}

} // namespace

// Does nothing without a renderer. The bone set must exist before any item is drawn, because the
// draw lambda uses it to choose between a pyramid and a cross. Triggers skip DebugDrawItem and get
// only a box. Labels are taken from allItems, so any kind gets one, except the current camera and,
// when a group is given, items outside it.
void zScene::Debug(zRenderer* target, zGroup* group, uint32_t debugFlags)
{
    if (target == nullptr)
        return;
    // The bones of every skin, for their pyramids.
    std::unordered_set<const zItem*> bones;
    ForEachItem(objects, [&](zMItem* item) {
        const zObject& object = static_cast<zMObject*>(item)->object;
        // The null test sits in the loop condition, so a skin with a bone count but no bone array
        // adds nothing.
        for (uint32_t i = 0; object.bones != nullptr && i < object.boneCount; ++i)
            bones.insert(object.bones[i]);
    });
    // Skins store core item pointers, so the test is made on the item's core item, not on the
    // manager item.
    auto draw = [&](zMItem* item) { DebugDrawItem(target, item, debugFlags, bones.count(item->GetCoreItem()) != 0); };
    ForEachItem(lights, draw);
    ForEachItem(objects, draw);
    ForEachItem(cameras, [&](zMItem* item) {
        if (item->GetCoreItem() != currentCamera)
            draw(item);
    });
    ForEachItem(triggers, [&](zMItem* item) {
        const zItem* core = item->GetCoreItem();
        // The box centre is the translation row of the world matrix and its size is the item's
        // scale. The rotation is the orthonormalised upper 3x3, so the scale is not applied a
        // second time through the orientation.
        zOBB box;
        box.centre = core->worldMatrix.GetRow(3);
        box.size = core->scale;
        box.orientation = zMatrix3::FromMatrix4(core->worldMatrix).Orthonormalized();
        target->DrawOBB(box, item->IsActive() ? ActiveTriggerColour : InactiveTriggerColour);
    });
    for (zMItem* item : allItems) {
        if (item->GetCoreItem() == currentCamera)
            continue;
        if (group != nullptr && !group->FindMember(item))
            continue;
        DebugDrawItemLabel(target, item);
    }
}

void zScene::DebugDrawItem(zRenderer* target, zMItem* item, uint32_t debugFlags, bool isBone)
{
    const zItem* core = item->GetCoreItem();
    if (target == nullptr || core == nullptr)
        return;
    // A bone without a parent link has no segment to draw, so it falls through to the cross like
    // any other item.
    if (isBone && core->link != nullptr) {
        if ((debugFlags & 2) == 0)
            return;
        const zVector from = core->link->worldMatrix.GetRow(3);
        const zVector to = core->worldMatrix.GetRow(3);
        const float l = (to - from).Length();
        // The pyramid is built along local z with length l, then rotated by FromDirection(to -
        // from) and moved to the parent's position.
        zMatrix4 placement = zMatrix4::FromMatrix3(zMatrix3::FromDirection(to - from));
        placement.SetRow(3, from, true);
        // The base is a square with half-width 0.1·l at 0.2·l along the axis. For l = 1 that gives
        // corners at (±0.1, ±0.1, 0.2) and the tip at (0, 0, 1).
        const zVector points[6] = {zVector(0, 0, 0).Transform(placement),
                                   zVector(-0.1f * l, 0.1f * l, 0.2f * l).Transform(placement),
                                   zVector(0.1f * l, 0.1f * l, 0.2f * l).Transform(placement),
                                   zVector(0.1f * l, -0.1f * l, 0.2f * l).Transform(placement),
                                   zVector(-0.1f * l, -0.1f * l, 0.2f * l).Transform(placement),
                                   zVector(0, 0, l).Transform(placement)};
        for (int i = 1; i <= 4; ++i) {
            target->Line3D(points[0], points[i], BoneColour);
            target->Line3D(points[i], points[5], BoneColour);
            // Each base corner gets an edge from the parent point, an edge to the tip and an edge
            // to the next corner; i % 4 + 1 wraps corner 4 back to 1.
            target->Line3D(points[i], points[i % 4 + 1], BoneColour);
        }
        return;
    }
    // The cross size follows visualisationScale, so a scene drawn at a larger scale gets larger
    // markers.
    target->DrawCross(core->worldMatrix.GetRow(3), 0.075f * visualisationScale, CrossColour);
    if (item->GetKind() == zMItem::KindObject && (debugFlags & 4) != 0) {
        zObject& object = static_cast<zMObject*>(item)->object;
        zMinMax bounds;
        // The bounds are local to the object, turned into a box and then carried into world space
        // by the object's world matrix.
        object.GetMinMax(bounds);
        zOBB box = MinMaxToOBB(bounds);
        box.Transform(object.worldMatrix);
        target->DrawOBB(box, nullptr);
    }
}

void zScene::DebugDrawItemLabel(zRenderer* target, zMItem* item)
{
    // Labels are placed by the current camera: without one there is nowhere to put them.
    if (target == nullptr || currentCamera == nullptr || item->GetCoreItem() == nullptr)
        return;
    // A null name adds nothing, so an item with no name still shows its kind prefix.
    const std::string text = std::string(KindLabel(item->GetKind()))
                             + (item->GetName().Get() != nullptr ? item->GetName().Get() : "");
    zVector screen;
    // When the projection fails, nothing is drawn for this item, neither plate nor text.
    if (!currentCamera->WorldToScreen(item->GetCoreItem()->worldMatrix.GetRow(3), screen, true))
        return;
    const float x = screen.x;
    const float y = screen.y + 0.05f;
    // Without a font the width is 0, and the plate shrinks to its two end caps.
    const float w = 0.15f * (profilerFont != nullptr ? profilerFont->GetLineWidth(text.c_str()) : 0.0f);
    const float h = 0.03f;
    auto world = [&](float sx, float sy) {
        zVector out;
        currentCamera->ScreenToWorld(out, sx, sy);
        return out;
    };
    auto triangle = [&](float ax, float ay, float bx, float by, float cx, float cy) {
        const zVector corners[3] = {world(ax, ay), world(bx, by), world(cx, cy)};
        target->DrawTriangle(corners, PlateColour, nullptr, nullptr, 0x6000);
    };
    const float left = x - w * 0.5f;
    const float right = x + w * 0.5f;
    // The plate runs from 0.2·h above y to 0.8·h below it. With y = 0.55 and h = 0.03 that is
    // 0.544 to 0.574.
    const float top = y - 0.2f * h;
    const float bottom = y + 0.8f * h;
    // The rectangle is drawn as two triangles in screen space. Each corner goes back to world
    // space through the camera, so the plate can use the 3D triangle call.
    triangle(left, top, right, top, right, bottom);
    triangle(left, top, right, bottom, left, bottom);
    // Each end gets a fan of 16 triangles from (cx, y) over angles 0 to π, with outward reach
    // 0.25·h·sin. The vertical offset (0.6 − cos)·h/2 is −0.2·h at angle 0 and 0.8·h at π, so the
    // fan meets the plate's top and bottom edges exactly.
    for (int side = 0; side < 2; ++side) {
        const float cx = side == 0 ? left : right;
        const float outwards = side == 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 16; ++i) {
            const float a0 = Pi * float(i) / 16.0f;
            const float a1 = Pi * float(i + 1) / 16.0f;
            triangle(cx, y, cx + outwards * 0.25f * h * std::sin(a0), y + (0.6f - std::cos(a0)) * h * 0.5f,
                     cx + outwards * 0.25f * h * std::sin(a1), y + (0.6f - std::cos(a1)) * h * 0.5f);
        }
    }
    target->Write(profilerFont, text.c_str(), screen.x, screen.y, 0.4f, true, 1, White);
}

// The font is allocated once and kept; every call reloads it from path and base. The method
// returns false only on allocation failure or on what Load returns.
bool zScene::CreateProfiler(const char* path, const char* base)
{
    if (profilerFont == nullptr) {
        profilerFont = new (std::nothrow) zRasterFont(core);
        if (profilerFont == nullptr)
            return false;
    }
    return profilerFont->Load(path, base);
}

float zScene::UpdateProfiler(float x, float y, bool detailed, zRasterFont* font)
{
    // An explicit font wins over the profiler font. Without a renderer, a font or its first page
    // texture, nothing is written and y comes back unchanged.
    zRasterFont* used = font != nullptr ? font : profilerFont;
    if (renderer == nullptr || used == nullptr || used->GetPageTexture(0) == nullptr)
        return y;
    float width = 1.0f;
    float height = 1.0f;
    renderer->GetViewportSize(width, height);
    // One pixel in normalised units gives the offset of the black shadow; an empty viewport gives
    // no offset.
    const float dx = width > 0.0f ? 1.0f / width : 0.0f;
    const float dy = height > 0.0f ? 1.0f / height : 0.0f;
    // Lines are 0.021 apart. Past 0.958 the text wraps to y = 0.05 in a new column 0.5 to the
    // right, so a long detailed list continues beside itself.
    auto step = [&]() {
        y += 0.021f;
        if (y > 0.958f) {
            y = 0.05f;
            x += 0.5f;
        }
    };
    auto line = [&](const float* colour, const char* format, auto... values) {
        char text[256];
        // A heading has no values: its text is copied, never read as a format.
        if constexpr (sizeof...(values) == 0)
            std::snprintf(text, sizeof(text), "%s", format);
        else
            std::snprintf(text, sizeof(text), format, values...);
        renderer->Write(used, text, x + dx, y + dy, 0.35f, true, 0, Black);
        // The shadow is written first so that the coloured text lands on top of it.
        renderer->Write(used, text, x, y, 0.35f, true, 0, colour);
        step();
    };
    const float fps = timers[TimerUpdate].GetRunsPerSecond();
    const int32_t itemCount = int32_t(allItems.size());
    const int32_t activeCount = int32_t(activeItems.size());
    // Integer percentage: 3 active of 7 items gives 42. With no items at all it shows 100.
    const int32_t share = itemCount > 0 ? activeCount * 100 / itemCount : 100;
    if (detailed) {
        // At 0 fps the millisecond figure is shown as 0 instead of dividing by zero.
        line(White, "Perf. = %0.02f fps (%0.02f ms)", double(fps), double(fps > 0.0f ? 1000.0f / fps : 0.0f));
        line(HeadingColour, "Scene:");
    }
    line(EvaluateColour, "Evaluate = %0.02f ms", double(timers[TimerUpdate].GetMeanMilliseconds()));
    line(EvaluateColour, "  -> Item = %d item(s), %d active (%d%%)", itemCount, activeCount, share);
    line(ScriptColour, "Script = %0.02f ms", double(timers[TimerItemUpdate].GetMeanMilliseconds()));
    if (detailed)
        line(ScriptColour, "  -> Script function call = %d",
             scriptMaster != nullptr ? scriptMaster->GetUnitCallCount() : 0);
    line(PhysicColour, "Physic = %0.02f ms", double(timers[TimerPhysic].GetMeanMilliseconds()));
    if (detailed) {
        line(PhysicColour, "  -> Solver = %0.02f ms", double(physics.solverTimer.GetMeanMilliseconds()));
        line(PhysicColour, "  -> Collision = %0.02f ms", double(physics.detectionTimer.GetMeanMilliseconds()));
        line(PhysicColour, "  -> Contact pair = %d", int32_t(physics.pairCount));
        line(PhysicColour, "  -> Resting pair = %d", int32_t(physics.restingPairCount));
    }
    line(RenderColour, "Send to render = %0.02f ms", double(timers[TimerRenderToQueue].GetMeanMilliseconds()));
    line(InterfaceColour, "User interface = %0.02f ms (%d window(s))",
         double(timers[TimerRenderUI].GetMeanMilliseconds()), int32_t(ui.windows.GetCount()));
    // Each extra step leaves an empty line between blocks, and the final one leaves a gap before
    // whatever the caller writes at the returned y.
    step();
    if (detailed) {
        line(White, "Logic callback = %0.02f ms", double(timers[TimerLogicUpdate].GetMeanMilliseconds()));
        line(White, "Collision callback = %0.02f ms", double(timers[TimerCollision].GetMeanMilliseconds()));
        step();
    }
    step();
    return y;
}
