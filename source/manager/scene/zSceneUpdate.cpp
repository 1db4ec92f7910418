#include "core/camera/zCamera.h"
#include "core/item/zItem.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/math/zMatrix3.h"
#include "framework/math/zQuaternion.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zScene.h"
#include "physic/dynamics/TauVectorMath.h"
#include "script/zScriptValues.h"
#include "script/SqSafePtr.h"
#include "script/zScriptMaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The slowest logic rate: "ScriptLogicFq" 0 updates every 10 s.
constexpr float MinimumLogicFrequency = 0.1f;
// Logic calls one item may owe in one frame; what is owed beyond is dropped,
// so that a huge "ScriptLogicFq" cannot stall the frame.
constexpr int32_t MaxLogicCallsPerFrame = 1024;
constexpr float MaxFrameTime = 0.2f;

zVector WorldPosition(const zMatrix4& m)
{
    return zVector(m.m[3], m.m[7], m.m[11], 1.0f);
}

// The angular velocity (world axes, radians per second) that turns an item
// from its previous world matrix to its world matrix in seconds: zero, to
// the bit, when the turn is none.
zVector TurnVelocity(const zMatrix4& before, const zMatrix4& now, float inverseSeconds)
{
    const zVector none(0.0f, 0.0f, 0.0f, 1.0f);
    bool turned = false;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            turned = turned || before.m[row * 4 + column] != now.m[row * 4 + column];
    }
    if (!turned || inverseSeconds == 0.0f)
        return none;
    zMatrix3 a;
    zMatrix3 b;
    before.Decompose(nullptr, nullptr, &a);
    now.Decompose(nullptr, nullptr, &b);
    const zQuaternion qa = zQuaternion::FromMatrix3(a);
    const zQuaternion qb = zQuaternion::FromMatrix3(b);
    // The turn d with qb = d (x) qa, the way the world integrates a body's
    // orientation by its angular velocity; taken the short way round.
    zQuaternion d = qb.Multiply(zQuaternion(-qa.x, -qa.y, -qa.z, qa.w));
    if (d.w < 0.0f)
        d = zQuaternion(-d.x, -d.y, -d.z, -d.w);
    const float sine = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(sine > 0.0f) || !std::isfinite(sine))
        return none;
    const float rate = 2.0f * std::atan2(sine, d.w) / sine * inverseSeconds;
    return zVector(d.x * rate, d.y * rate, d.z * rate, 1.0f);
}

HSQUIRRELVM VMOf(const zMItem* item)
{
    const zScriptMaster* master = item->script.GetScriptMaster();
    return master != nullptr ? master->GetVM() : nullptr;
}

// Calls a cached item callback after the caller's extra arguments are pushed
// by push(v); nothing when the member is absent or the unit cannot call.
template <class Push> void CallItem(zMItem* item, zItemScriptUnit::Callback which, int32_t count, Push push)
{
    if (!item->script.HasCallback(which))
        return;
    if (!item->script.SetupFunctionCall(nullptr, &item->script.GetCallback(which)))
        return;
    push(VMOf(item));
    item->script.DoFunctionCall(count);
}

// What a collision callback needs of a pair, copied out of the table so
// that callbacks may change the worlds.
struct PairCopy {
    zMItem* a;
    zMItem* b;
    uint32_t count;
    zVector positions[GColPair::MaxPoints];
    zVector normals[GColPair::MaxPoints];
};

void PushContactTable(HSQUIRRELVM v, const PairCopy& pair)
{
    sq_newtable(v);
    sq_pushstring(v, "count", -1);
    sq_pushinteger(v, SQInteger(pair.count));
    sq_newslot(v, -3, SQFalse);
    for (int side = 0; side < 2; ++side) {
        sq_pushstring(v, side == 0 ? "p" : "n", -1);
        sq_newarray(v, 0);
        for (uint32_t i = 0; i < pair.count; ++i) {
            if (!SqPushVectorValue(v, side == 0 ? pair.positions[i] : pair.normals[i]))
                sq_pushnull(v);
            sq_arrayappend(v, -2);
        }
        sq_newslot(v, -3, SQFalse);
    }
}

} // namespace

void zScene::PhysicStepHook(bool stepped)
{
    zItemWalk walk(this);
    // The items of a list are gathered before any call: a callback may move
    // bodies between the world's lists or take their items away.
    std::vector<zMItem*> called;
    auto callList = [&](const TauItemList& list, zItemScriptUnit::Callback which, int32_t count, auto push) {
        called.clear();
        for (TauItem* body = list.First(); body != nullptr; body = TauItemList::Next(body)) {
            zMItem* item = zMItem::FromCoreItem(body->owner);
            if (item != nullptr && item->script.HasCallback(which))
                called.push_back(item);
        }
        for (zMItem* item : called) {
            if (!item->IsRetired() && item->body.worldList == &list)
                CallItem(item, which, count, push);
        }
    };
    callList(physics.activeItems, zItemScriptUnit::OnPhysicStep, 1,
             [&](HSQUIRRELVM v) { sq_pushbool(v, stepped ? SQTrue : SQFalse); });
    callList(physics.sleepingItems, zItemScriptUnit::OnPhysicSleepStep, 0, [](HSQUIRRELVM) {});
}

void zScene::Update(uint32_t bits)
{
    zModuleTagScope module(8);
    if (scriptMaster != nullptr)
        scriptMaster->ResetUnitCallCount();
    timers[TimerUpdate].Start();
    // A camera borrowed from another scene may be gone: the first own one takes over.
    if (currentCamera == nullptr)
        SetCurrentCamera(nullptr);
    if (currentCamera == nullptr)
        return;
    // Items destroyed by the frame's scripts are freed when it ends.
    zItemWalk walk(this);

    // Scripts may add, deactivate or destroy items while the lists are
    // walked: each walk goes over a copy.
    // An item that left the active list meanwhile (deactivated, deleted or
    // destroyed) is skipped for the rest of the frame.
    auto stillActive = [&](zMItem* item) { return activeItems.Contains(item); };

    for (zMItem* item : activeItems) {
        if (zItem* core = item->GetCoreItem())
            core->previousWorldMatrix = core->worldMatrix;
    }

    if ((bits & UpdateScriptBit) != 0)
        script.Call(zSceneScriptUnit::OnUpdate);

    float dt = float(GlobalFrameDelta) * 1e-4f;
    dt = dt > MaxFrameTime ? MaxFrameTime : (dt > 0.0f ? dt : 0.0f);

    if ((bits & UpdateCollisionBit) != 0)
        collision.GetPairTable().Clear();

    timers[TimerPhysic].Start();
    // The world cannot step inside its own step (an update asked for by a
    // step callback).
    if ((bits & UpdatePhysicBit) != 0 && !physicsStepping) {
        // The world writes every active body's state into its item at each
        // step, static bodies (mode 0) included; their state is the item's
        // world placement, which is not the item's own position when it is
        // linked, nor where a script has just put it. Their items keep what
        // they had, asleep or awake: a static body a script's move wakes
        // within the update would write its old place back.
        struct Kept {
            zItem* item;
            zVector position;
            zQuaternion quaternion;
        };
        std::vector<Kept> kept;
        for (zMItem* item : activeItems) {
            zItem* core = item->GetCoreItem();
            if (item->body.Mode == 0 && core != nullptr && item->body.worldList != nullptr)
                kept.push_back(Kept{core, core->position, core->quaternion});
        }
        physicsStepping = true;
        const float f = physics.Update(dt);
        physicsStepping = false;
        zItem::WorldPass placements;
        for (const Kept& k : kept) {
            if (std::memcmp(&k.item->position, &k.position, sizeof(zVector)) != 0 ||
                std::memcmp(&k.item->quaternion, &k.quaternion, sizeof(zQuaternion)) != 0) {
                k.item->position = k.position;
                k.item->quaternion = k.quaternion;
                k.item->UpdateWorldMatrix();
            }
        }
        placements.Close();
        for (TauItem* body = physics.activeItems.First(); body != nullptr; body = TauItemList::Next(body)) {
            zMItem* item = zMItem::FromCoreItem(body->owner);
            // Only simulated bodies have a previous state to blend with; the
            // state of a body without a mode is the item's own placement.
            if (item == nullptr || !item->IsActive() || body->Mode == 0)
                continue;
            zItem* core = item->GetCoreItem();
            const zVector& current = body->state.position;
            const zVector& previous = body->previous.position;
            core->position = zVector(current.x * (1.0f - f) + previous.x * f, current.y * (1.0f - f) + previous.y * f,
                                     current.z * (1.0f - f) + previous.z * f, 1.0f);
            if ((body->Flag & TauItem::FlagMobile) == 0) {
                core->SetOrientationMethod(zItem::OrientationQuaternion);
                core->quaternion = zQuaternion::Slerp(body->previous.orientation, body->state.orientation, 1.0f - f);
            }
        }
    }
    timers[TimerPhysic].Stop();

    if ((bits & UpdateCollisionBit) != 0) {
        timers[TimerCollision].Start();
        CollisionCallbacks();
        timers[TimerCollision].Stop();
    }

    if ((bits & UpdateTriggerBit) != 0)
        TriggerCallbacks();

    {
        const std::vector<zMItem*> items = activeItems.Snapshot();
        for (zMItem* item : items) {
            if (stillActive(item))
                item->UpdateCommands(dt);
        }
    }

    if ((bits & UpdateScriptBit) != 0) {
        timers[TimerItemUpdate].Start();
        const std::vector<zMItem*> items = activeItems.Snapshot();
        for (zMItem* item : items) {
            if (stillActive(item))
                CallItem(item, zItemScriptUnit::OnUpdate, 0, [](HSQUIRRELVM) {});
        }
        timers[TimerItemUpdate].Stop();
        timers[TimerLogicUpdate].Start();
        LogicUpdate(dt);
        timers[TimerLogicUpdate].Stop();
    }

    aiWorld.Update();

    {
        const std::vector<zMItem*> items = activeItems.Snapshot();
        for (zMItem* item : items) {
            if (stillActive(item))
                item->UpdateRenderData();
        }
        // Nothing in the transformations calls a script: one pass computes
        // each world matrix of a chain once.
        zItem::WorldPass pass;
        // Billboards are turned before any item is computed and keep their
        // turn to the end: an item linked below one computes it again (first
        // in the walk, or without passes every time), and must find it
        // turned whether it comes before or after it.
        if ((bits & UpdateTransformBit) != 0) {
            for (zMItem* item : items) {
                zItem* core = item->GetCoreItem();
                if (stillActive(item) && core != nullptr && (item->billboardFlags & zMItem::BillboardFlag) != 0) {
                    turnedBillboards.emplace_back(core, core->orientationMethod);
                    TurnBillboard(core);
                }
            }
            holdBillboardTurns = true;
        }
        // Motions advance by the physics' clamped time: a lift moved by the
        // whole of a long frame would pass through what the shorter step
        // left riding on it.
        for (zMItem* item : items) {
            if (stillActive(item))
                TransformItem(item, bits, dt);
        }
        // Nothing above runs a script, so every billboard is still there.
        for (const auto& [core, method] : turnedBillboards)
            core->orientationMethod = method;
        turnedBillboards.clear();
        holdBillboardTurns = false;
    }

    if ((bits & UpdateCollisionBit) != 0)
        SeparationPass();

    // An item without a body mode has the velocity of its last frame's
    // move and turn; the world moves its body by it and lends it to contacts.
    const float inverseDt = dt != 0.0f ? 1.0f / dt : 0.0f;
    for (zMItem* item : activeItems) {
        zItem* core = item->GetCoreItem();
        if (core == nullptr || item->body.Mode != 0)
            continue;
        TauItem& body = item->body;
        const zVector now = WorldPosition(core->worldMatrix);
        const zVector before = WorldPosition(core->previousWorldMatrix);
        const zVector turn = TurnVelocity(core->previousWorldMatrix, core->worldMatrix, inverseDt);
        zVector linear((now.x - before.x) * inverseDt, (now.y - before.y) * inverseDt, (now.z - before.z) * inverseDt, 1.0f);
        // The velocity is the centre of mass's, which the turn carries round the item's origin.
        if (turn.x != 0.0f || turn.y != 0.0f || turn.z != 0.0f)
            linear = linear + TauMath::Cross(turn, TauMath::Rotate(body.Pivot, body.state.rotation));
        // A jump too far for a float's speed is no motion to push with: the
        // body would be switched off as not finite and never come back.
        const bool finite = std::isfinite(linear.x) && std::isfinite(linear.y) && std::isfinite(linear.z)
            && std::isfinite(turn.x) && std::isfinite(turn.y) && std::isfinite(turn.z);
        body.state.linearVelocity = finite ? linear : zVector(0.0f, 0.0f, 0.0f, 1.0f);
        body.state.angularVelocity = finite ? turn : zVector(0.0f, 0.0f, 0.0f, 1.0f);
    }

    timers[TimerUpdate].Stop();
    if (keepDeletionQueue == 0)
        FlushDeletionQueue();
}

bool zScene::IsRegistered(const zMItem* item) const
{
    return allItems.Contains(item);
}

void zScene::CollisionCallbacks()
{
    std::vector<PairCopy> pairs;
    const GColPairTable& table = collision.GetPairTable();
    pairs.reserve(table.GetCount());
    for (uint32_t bucket = 0; bucket < GColPairTable::BucketCount; ++bucket) {
        const zArray& entries = table.GetBucket(bucket);
        for (uint32_t i = 0; i < entries.GetCount(); ++i) {
            const GColPair* pair = table.GetPair(bucket, i);
            if (pair == nullptr || pair->itemA == nullptr || pair->itemB == nullptr)
                continue;
            PairCopy copy;
            // The step callbacks may have taken either item away since the
            // pair was found.
            copy.a = zMItem::FromCoreItem(static_cast<zItem*>(pair->itemA->owner));
            copy.b = zMItem::FromCoreItem(static_cast<zItem*>(pair->itemB->owner));
            if (copy.a == nullptr || copy.b == nullptr || copy.a->IsRetired() || copy.b->IsRetired())
                continue;
            copy.count = std::min(pair->pointCount, GColPair::MaxPoints);
            for (uint32_t k = 0; k < copy.count; ++k) {
                copy.positions[k] = pair->positions[k];
                copy.normals[k] = pair->normals[k];
            }
            pairs.push_back(copy);
        }
    }
    auto alive = [](const zMItem* item) { return !item->IsRetired(); };
    for (const PairCopy& pair : pairs) {
        if (!alive(pair.a) || !alive(pair.b))
            continue;
        const bool exA = pair.a->script.HasCallback(zItemScriptUnit::OnCollisionEx);
        const bool exB = pair.b->script.HasCallback(zItemScriptUnit::OnCollisionEx);
        HSQOBJECT table;
        sq_resetobject(&table);
        HSQUIRRELVM v = scriptMaster != nullptr ? scriptMaster->GetVM() : nullptr;
        if ((exA || exB) && v != nullptr) {
            PushContactTable(v, pair);
            sq_getstackobj(v, -1, &table);
            sq_addref(v, &table);
            sq_pop(v, 1);
        }
        auto call = [&](zMItem* self, zMItem* other, bool ex, bool first) {
            if (!self->IsActive())
                return;
            if (!ex) {
                CallItem(self, zItemScriptUnit::OnCollision, 1,
                         [&](HSQUIRRELVM vm) { SqPushSafePtr(vm, other, SqPtrItem, false); });
            } else {
                CallItem(self, zItemScriptUnit::OnCollisionEx, 3, [&](HSQUIRRELVM vm) {
                    SqPushSafePtr(vm, other, SqPtrItem, false);
                    sq_pushobject(vm, table);
                    sq_pushbool(vm, first ? SQTrue : SQFalse);
                });
            }
        };
        call(pair.a, pair.b, exA, true);
        if (alive(pair.a) && alive(pair.b))
            call(pair.b, pair.a, exB, false);
        if (!sq_isnull(table) && v != nullptr && scriptMaster->GetVM() == v)
            sq_release(v, &table);
    }
}

void zScene::TriggerCallbacks()
{
    auto alive = [](const zMItem* item) { return !item->IsRetired(); };
    const std::vector<zMItem*> watchers = triggerWatchList.Snapshot();
    std::vector<zTrigger*> volumes;
    for (zLinkedListEntry* e = triggers.GetFirst(); e != nullptr; e = e->next)
        volumes.push_back(static_cast<zTrigger*>(static_cast<zLinkedListIdEntry*>(e)));
    for (zMItem* item : watchers) {
        if (!alive(item) || !item->IsActive() || !item->script.HasCallback(zItemScriptUnit::OnTrigger))
            continue;
        for (zTrigger* trigger : volumes) {
            if (!alive(item) || !alive(trigger) || !trigger->IsActive() || item->GetCoreItem() == nullptr)
                continue;
            if (!trigger->IsInside(WorldPosition(item->GetCoreItem()->worldMatrix)))
                continue;
            CallItem(item, zItemScriptUnit::OnTrigger, 1, [&](HSQUIRRELVM v) {
                SqPushSafePtr(v, static_cast<zMItem*>(trigger), SqPtrItem, false);
            });
        }
    }
}

void zScene::LogicUpdate(float dt)
{
    auto alive = [](const zMItem* item) { return !item->IsRetired(); };
    const std::vector<zMItem*> items = logicUpdateList.Snapshot();
    for (zMItem* item : items) {
        if (!alive(item) || !item->IsActive())
            continue;
        const float period = 1.0f / std::max(item->logicFrequency, MinimumLogicFrequency);
        item->logicTime -= dt;
        int32_t calls = 0;
        while (item->logicTime <= 0.0f) {
            const float before = item->logicTime;
            item->logicTime += period;
            if (++calls > MaxLogicCallsPerFrame || item->logicTime == before) {
                item->logicTime = period;
                break;
            }
            if (!item->script.HasCallback(zItemScriptUnit::OnLogicUpdate))
                continue;
            item->previousLogicTransformation = item->logicTransformation;
            CallItem(item, zItemScriptUnit::OnLogicUpdate, 1, [&](HSQUIRRELVM v) { sq_pushfloat(v, period); });
            if (!alive(item))
                break;
            if (item->GetCoreItem() != nullptr)
                item->logicTransformation = item->GetCoreItem()->localMatrix;
        }
    }
    for (zMItem* item : logicUpdateList) {
        if (!item->IsActive() || item->body.Mode == TauItem::ModeRigid || item->GetCoreItem() == nullptr)
            continue;
        const float frequency = std::max(item->logicFrequency, MinimumLogicFrequency);
        item->GetCoreItem()->SetMatrix(zMatrix4::Interpolate(item->logicTransformation, item->previousLogicTransformation,
                                                             item->logicTime * frequency, false),
                                       true);
    }
}

void zScene::TransformItem(zMItem* item, uint32_t bits, float frameSeconds)
{
    zItem* core = item->GetCoreItem();
    if ((bits & UpdateMotionBit) != 0)
        item->UpdateMotion(frameSeconds);
    if ((bits & UpdateTransformBit) != 0 && core != nullptr) {
        const bool billboard = (item->billboardFlags & zMItem::BillboardFlag) != 0;
        const int32_t method = core->orientationMethod;
        // Turned again with its parent as it is now: the turn made before
        // the transformations read it before the parent's motion moved it.
        if (billboard)
            TurnBillboard(core);
        item->UpdateTransform();
        if (billboard && !holdBillboardTurns) {
            core->orientationMethod = method;
            // Computed again from here on, the item would not face the camera.
            core->MarkWorldStale();
        }
    }
    if ((bits & UpdateCollisionBit) != 0 && core != nullptr) {
        TauItem& body = item->body;
        const bool mobile = (body.Flag & TauItem::FlagMobile) != 0;
        if (body.Mode != TauItem::ModeRigid || mobile || (bits & UpdatePhysicBit) == 0) {
            zVector position, scale;
            zMatrix3 rotation;
            core->worldMatrix.Decompose(&position, &scale, &rotation);
            // A static item at rest that its scene moves away leaves what
            // rested on it asleep in mid-air unless where it stood wakes.
            const zMinMax stood = item->collisionItem.bounds;
            const bool wasStill = body.inverseMass == 0.0f && Tau::IsStill(body);
            item->collisionItem.SetTransformation(position, &rotation, &scale);
            if (wasStill && item->collisionItem.moved != 0 && item->collisionItem.inSweep != 0 &&
                body.worldList != nullptr && body.worldList != &physics.inactiveItems)
                physics.WakeAround(stood, item->collisionItem.collisionId);
            if (!mobile) {
                body.state.position = position;
                body.state.rotation = rotation;
                // The step turns the body to its orientation.
                if (body.Mode == 0)
                    body.state.orientation = zQuaternion::FromMatrix3(rotation);
            }
        }
    }
}

void zScene::TurnBillboard(zItem* core)
{
    core->SetOrientationMethod(zItem::OrientationMatrix);
    zMatrix3 cameraRotation;
    if (currentCamera != nullptr)
        cameraRotation = zMatrix3::FromMatrix4(currentCamera->worldMatrix);
    zMatrix3 orientation = cameraRotation * zMatrix3::RotationZ(core->rotation.z);
    if (core->link != nullptr && core->linkSuspended == 0) {
        zMatrix3 parentRotation;
        core->link->inverseWorldMatrix.Orthonormalized().Decompose(nullptr, nullptr, &parentRotation);
        orientation = parentRotation * orientation;
    }
    core->orientation = orientation;
}

bool zScene::CollisionPairsRead(void*, const GColItem* collisionItem)
{
    // The callbacks read the pairs of an item that listens; the separation
    // pass moves the items that have no body mode and a mass.
    const zMItem* item = zMItem::FromCoreItem(static_cast<zItem*>(collisionItem->owner));
    if (item == nullptr)
        return false;
    return item->script.HasCallback(zItemScriptUnit::OnCollision)
        || item->script.HasCallback(zItemScriptUnit::OnCollisionEx)
        || (item->body.Mode == 0 && collisionItem->GetMass() != 0.0f);
}

void zScene::SeparationPass()
{
    collision.GetPairTable().Clear();
    // The detection tests only items that moved: the items this pass moves
    // are tested whatever they did, so that two placed overlapping at rest
    // are found too.
    for (zMItem* item : activeItems) {
        if (item->body.Mode == 0 && item->collisionItem.GetMass() != 0.0f)
            item->collisionItem.moved = 1;
    }
    physics.DetectContacts();
    const GColPairTable& table = collision.GetPairTable();
    for (uint32_t bucket = 0; bucket < GColPairTable::BucketCount; ++bucket) {
        const zArray& entries = table.GetBucket(bucket);
        for (uint32_t i = 0; i < entries.GetCount(); ++i) {
            const GColPair* pair = table.GetPair(bucket, i);
            if (pair == nullptr || pair->itemA == nullptr || pair->itemB == nullptr)
                continue;
            const float massA = pair->itemA->GetMass();
            const float massB = pair->itemB->GetMass();
            const float total = massA + massB;
            if (total == 0.0f)
                continue;
            // The pair's normals point from A towards B; a depth's sign
            // depends on which item the sweep met first, so only its size
            // is used. C is then the move that takes A out of B.
            zVector correction(0.0f, 0.0f, 0.0f, 1.0f);
            const uint32_t count = std::min(pair->pointCount, GColPair::MaxPoints);
            for (uint32_t k = 0; k < count; ++k) {
                const zVector& n = pair->normals[k];
                const float d = -std::fabs(pair->depths[k]) - (n.x * correction.x + n.y * correction.y + n.z * correction.z);
                correction = zVector(correction.x + n.x * d, correction.y + n.y * d, correction.z + n.z * d, 1.0f);
            }
            auto move = [&](GColItem* collisionItem, float share) {
                zMItem* item = zMItem::FromCoreItem(static_cast<zItem*>(collisionItem->owner));
                if (item == nullptr || item->body.Mode != 0 || item->GetCoreItem() == nullptr)
                    return;
                zItem* core = item->GetCoreItem();
                core->position = zVector(core->position.x + correction.x * share, core->position.y + correction.y * share,
                                         core->position.z + correction.z * share, 1.0f);
                core->UpdateWorldMatrix();
            };
            if (massA != 0.0f)
                move(pair->itemA, massA / total);
            if (massB != 0.0f)
                move(pair->itemB, -massB / total);
        }
    }
}
