/*
 * Exercises one rigid TauItem outside any full step: force and velocity integration, forces and
 * impulses at points, waking on pushes, the static and mobile modes, thresholds and quietness, the
 * mass and inertia setters, and IsFinite. The fixture builds a body of mass 2 with an identity
 * inverse inertia tensor at the origin and adds it to a Tau. Each test then calls the body's
 * methods directly and checks the numbers they leave in its state.
 */
#include "core/item/zItem.h"
#include "physic/dynamics/Tau.h"
#include "physic/dynamics/TauItem.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

zMatrix3 Diagonal(float x, float y, float z)
{
    zMatrix3 m;
    // Set takes the nine entries in order, so x, y and z land at m[0], m[4] and m[8], the indices
    // the tests read back.
    m.Set(x, 0.0f, 0.0f, 0.0f, y, 0.0f, 0.0f, 0.0f, z);
    return m;
}

// A free body of mass 2 with an isotropic unit inverse tensor, in a world.
class TauItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        body.Mode = TauItem::ModeRigid;
        body.Mass = 2.0f;
        body.inverseInertiaTensor = Diagonal(1.0f, 1.0f, 1.0f);
        // Runs after Mass is set, giving the inverse mass of 0.5 that the integration tests rely
        // on.
        body.ComputeInverseMass();
        const zVector origin(0.0f, 0.0f, 0.0f);
        // A null rotation leaves the body unturned at the origin, which the lever arms of the
        // force and impulse tests assume.
        body.ResetTransformation(&origin, nullptr);
        world.AddItem(&body);
    }
    // Runs before the members are destroyed, so the body leaves the world while both still exist.
    void TearDown() override { world.Clear(false); }

    Tau world;
    // Declared after world because its constructor takes &world.
    TauItem body{&world};
};

TEST_F(TauItemTest, ForcesIntegrateOverOneStepOfTheWorld)
{
    body.ApplyLinearForce(zVector(4.0f, 0.0f, 0.0f));
    body.ApplyTorque(zVector(0.0f, 0.0f, 7.5f));
    body.IntegrateForces();
    // Force 4 times inverse mass 0.5 over one world step of 1/75 s gives 4 * 0.5 / 75 on x. Torque
    // 7.5 through the identity inverse tensor gives 7.5 / 75 = 0.1 on z.
    EXPECT_FLOAT_EQ(body.state.linearVelocity.x, 4.0f * 0.5f / 75.0f);
    EXPECT_FLOAT_EQ(body.state.angularVelocity.z, 7.5f / 75.0f);
    // Both sums must be zeroed so the next step starts without this one's push.
    body.ClearAccumulators();
    EXPECT_EQ(body.state.force.SquaredLength(), 0.0f);
    EXPECT_EQ(body.state.torque.SquaredLength(), 0.0f);
}

TEST_F(TauItemTest, PositiveSpinAboutZTurnsXTowardY)
{
    body.state.angularVelocity = zVector(0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 75; ++i) {
        // 75 full steps of 1/75 s at 1 rad/s turn the body by 1 rad. UpdateWorldState follows each
        // one, so the state.rotation read below matches the orientation.
        body.IntegrateVelocities(1.0f);
        body.UpdateWorldState();
    }
    const zVector x = zVector(1.0f, 0.0f, 0.0f).Rotate(body.state.rotation);
    // A positive turn about z takes x to (cos 1, sin 1). The 2e-3 allows for the step-wise
    // integration.
    EXPECT_NEAR(x.x, std::cos(1.0f), 2e-3f);
    EXPECT_NEAR(x.y, std::sin(1.0f), 2e-3f);
}

TEST_F(TauItemTest, ForceAtThePositionAddsNoTorqueEvenWithAnOffsetCentre)
{
    body.Pivot = zVector(0.5f, 0.0f, 0.0f);
    // The pivot moves 0.5 along x without a new ResetTransformation, and a force applied at
    // state.position must still add no torque.
    body.ApplyForce(body.state.position, zVector(0.0f, 3.0f, 0.0f));
    EXPECT_EQ(body.state.torque.SquaredLength(), 0.0f);
    // At 1 m along x with 3 along y, the torque is (1, 0, 0) × (0, 3, 0) = (0, 0, 3).
    body.ApplyForce(zVector(1.0f, 0.0f, 0.0f), zVector(0.0f, 3.0f, 0.0f));
    EXPECT_FLOAT_EQ(body.state.torque.z, 3.0f);
}

TEST_F(TauItemTest, ImpulseSetsThePointVelocityChangeAlongIt)
{
    const zVector point(0.0f, 1.0f, 0.0f);
    // The point is 1 m above the centre. The test expects the point's velocity to change by
    // exactly the given vector, 2 on x, with part of that change coming from a spin that is
    // negative about z.
    body.ApplyImpulse(point, zVector(2.0f, 0.0f, 0.0f));
    zVector v;
    body.GetWorldPointVelocity(point, v);
    EXPECT_NEAR(v.x, 2.0f, 1e-5f);
    EXPECT_LT(body.state.angularVelocity.z, 0.0f);
}

TEST_F(TauItemTest, TinyImpulseDoesNothingNotEvenWaking)
{
    world.SleepItem(&body);
    // An impulse this small is ignored entirely: the body neither wakes nor moves.
    body.ApplyImpulse(zVector(0.0f, 1.0f, 0.0f), zVector(1e-4f, 0.0f, 0.0f));
    EXPECT_FALSE(body.IsAwake());
    EXPECT_EQ(body.state.linearVelocity.SquaredLength(), 0.0f);
}

TEST_F(TauItemTest, EveryPushWakesASleepingBody)
{
    for (int push = 0; push < 4; ++push) {
        // The body is put back to sleep before each push, so every kind of push starts from a
        // sleeping body.
        world.SleepItem(&body);
        ASSERT_FALSE(body.IsAwake());
        const zVector v(0.0f, 1.0f, 0.0f);
        switch (push) {
        case 0: body.ApplyLinearForce(v); break;
        case 1: body.ApplyForce(v, v); break;
        case 2: body.ApplyTorque(v); break;
        default: body.ApplyLinearImpulse(v); break;
        }
        EXPECT_TRUE(body.IsAwake()) << push;
        // Waking must also move the body onto the world's activeItems list.
        EXPECT_EQ(body.worldList, &world.activeItems) << push;
    }
}

TEST_F(TauItemTest, StaticBodyIgnoresImpulsesAndFollowsItsItem)
{
    zItem item(nullptr);
    body.owner = &item;
    // With an owning zItem and mass 0 the body is static: its inverse mass is zero, so impulses
    // change nothing.
    body.SetMass(0.0f);
    EXPECT_EQ(body.inverseMass, 0.0f);
    body.ApplyLinearImpulse(zVector(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(body.state.linearVelocity.SquaredLength(), 0.0f);
    item.previousWorldMatrix = zMatrix4();
    item.worldMatrix = zMatrix4::TranslationMatrix(zVector(0.25f, 0.0f, 0.0f));
    zVector v;
    // A static body's point velocity follows its item. The world matrix moved 0.25 on x from the
    // previous one, so the velocity is that 0.25 on x at any point, with no rotational part.
    body.GetPointVelocity(zVector(1.0f, 2.0f, 3.0f), v);
    EXPECT_FLOAT_EQ(v.x, 0.25f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
}

TEST_F(TauItemTest, MobileBodyNeverTurnsAndHasNoRotationalPointVelocity)
{
    body.Flag = TauItem::FlagMobile;
    body.state.angularVelocity = zVector(3.0f, 1.0f, 2.0f);
    const zQuaternion before = body.state.orientation;
    body.IntegrateVelocities(1.0f);
    // The orientation is kept whatever the spin; its dot product with the old value equals the old
    // norm.
    EXPECT_EQ(body.state.orientation.Dot(before), before.Dot(before));
    zVector v;
    // The fixture leaves linear velocity zero, and rotation is ignored, so every point is at rest.
    body.GetPointVelocity(zVector(1.0f, 1.0f, 1.0f), v);
    EXPECT_EQ(v.SquaredLength(), 0.0f);
}

TEST_F(TauItemTest, IntegrationToAZeroQuaternionGivesNoRotation)
{
    body.state.angularVelocity = zVector(0.0f, 0.0f, 0.0f);
    // An all-zero quaternion with no spin must come back as the identity (0, 0, 0, 1) rather than
    // stay zero.
    body.state.orientation = zQuaternion(0.0f, 0.0f, 0.0f, 0.0f);
    body.IntegrateVelocities(1.0f);
    const zQuaternion& q = body.state.orientation;
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
}

TEST_F(TauItemTest, ThresholdsAreStoredAsTheSystemKeepsThem)
{
    body.SetLinearThreshold(0.01f);
    // The linear threshold is stored squared: 0.01 becomes 0.0001.
    EXPECT_FLOAT_EQ(body.LinearThreshold, 0.0001f);
    const zVector origin(0.0f, 0.0f, 0.0f);
    // This call refreshes angularThresholdVector. Each component is the threshold over √3, so the
    // vector's length equals AngularThreshold.
    body.ResetTransformation(&origin, nullptr);
    const float each = body.AngularThreshold / std::sqrt(3.0f);
    EXPECT_FLOAT_EQ(body.angularThresholdVector.x, each);
    EXPECT_FLOAT_EQ(body.angularThresholdVector.y, each);
    EXPECT_FLOAT_EQ(body.angularThresholdVector.z, each);
}

TEST_F(TauItemTest, QuietAtTheLinearLimitOfTheSleepFactor)
{
    // At factor 2000 the bound on squared linear speed is 0.0045. Speeds 1 % under and over its
    // root fall on either side of the bound.
    body.state.linearVelocity = zVector(0.0f, std::sqrt(0.0045f) * 0.99f, 0.0f);
    EXPECT_TRUE(body.IsQuiet(2000.0f));
    body.state.linearVelocity = zVector(0.0f, std::sqrt(0.0045f) * 1.01f, 0.0f);
    EXPECT_FALSE(body.IsQuiet(2000.0f));
}

TEST_F(TauItemTest, SetMassRescalesTheInverseTensor)
{
    // From mass 2 to 4 the inverse tensor scales by 2 / 4, so its 1 becomes 0.5. A positive mass
    // keeps the body awake; mass 0 makes it static and asleep.
    body.SetMass(4.0f);
    EXPECT_FLOAT_EQ(body.inverseMass, 0.25f);
    EXPECT_FLOAT_EQ(body.inverseInertiaTensor.m[0], 0.5f);
    EXPECT_EQ(body.awake, 1);
    body.SetMass(0.0f);
    EXPECT_EQ(body.inverseMass, 0.0f);
    EXPECT_EQ(body.awake, 0);
}

TEST_F(TauItemTest, SingularTensorKeepsThePreviousInverse)
{
    LogCapture capture;
    zMatrix3 singular = Diagonal(1.0f, 0.0f, 1.0f);
    // A tensor with a zero on its diagonal cannot be inverted. The call returns false, keeps the
    // old inverse entry m[4] of 1, and logs that it kept it.
    EXPECT_FALSE(body.SetInertiaTensorAndCom(singular, zVector(0.0f, 1.0f, 0.0f)));
    EXPECT_FLOAT_EQ(body.inverseInertiaTensor.m[4], 1.0f);
    EXPECT_TRUE(capture.Contains("previous one kept"));
    // The diagonal (2, 4, 8) inverts to (0.5, 0.25, 0.125) with no mass scaling, and the given
    // centre becomes the pivot.
    EXPECT_TRUE(body.SetInertiaTensorAndCom(Diagonal(2.0f, 4.0f, 8.0f), zVector(0.0f, 1.0f, 0.0f)));
    EXPECT_FLOAT_EQ(body.inverseInertiaTensor.m[8], 0.125f);
    EXPECT_FLOAT_EQ(body.Pivot.y, 1.0f);
}

TEST_F(TauItemTest, TurningAboutTheCentreOfMassCarriesTheReferencePoint)
{
    body.Pivot = zVector(1.0f, 0.0f, 0.0f);
    const zVector origin(0.0f, 0.0f, 0.0f);
    // Reset after the pivot moves, the centre of mass lies 1 m out on x. Spinning about z must
    // keep that centre fixed and swing the position around it at 1 m.
    body.ResetTransformation(&origin, nullptr);
    const zVector centre = body.state.worldCenterOfMass;
    body.previous = body.state;
    body.state.angularVelocity = zVector(0.0f, 0.0f, 3.0f);
    for (int i = 0; i < 30; ++i) {
        // previous is copied from state before each integration, so it always holds the step
        // before.
        body.previous = body.state;
        body.IntegrateVelocities(1.0f);
        body.UpdateWorldState();
    }
    EXPECT_NEAR(body.state.worldCenterOfMass.x, centre.x, 1e-5f);
    EXPECT_NEAR(body.state.worldCenterOfMass.y, centre.y, 1e-5f);
    EXPECT_NEAR(VectorDistance(body.state.position, body.state.worldCenterOfMass), 1.0f, 1e-4f);
}

TEST_F(TauItemTest, IsFiniteLooksAtEveryNumberOfTheState)
{
    // Each number of the state in turn made infinite, then not a number;
    // the w of a vector is no number of the state.
    TauItemState& s = body.state;
    // Pointers to every float of the state: three per vector, the four of the orientation, and
    // every entry of each matrix.
    std::vector<float*> numbers;
    for (zVector* v : {&s.position, &s.worldCenterOfMass, &s.linearVelocity, &s.angularVelocity, &s.force, &s.torque}) {
        numbers.push_back(&v->x);
        numbers.push_back(&v->y);
        numbers.push_back(&v->z);
    }
    for (float* q : {&s.orientation.x, &s.orientation.y, &s.orientation.z, &s.orientation.w})
        numbers.push_back(q);
    for (zMatrix3* m : {&s.rotation, &s.worldInverseInertia}) {
        for (float& value : m->m)
            numbers.push_back(&value);
    }
    ASSERT_TRUE(body.IsFinite());
    for (size_t i = 0; i < numbers.size(); ++i) {
        // The value is restored after its turn, so each pass checks exactly one altered number.
        const float kept = *numbers[i];
        for (const float bad : {INFINITY, -INFINITY, NAN}) {
            *numbers[i] = bad;
            EXPECT_FALSE(body.IsFinite()) << i << " " << bad;
        }
        // The largest and the smallest numbers are finite.
        for (const float good : {FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -0.0f}) {
            *numbers[i] = good;
            // Values at both ends of the range must pass, including the smallest subnormal
            // FLT_TRUE_MIN and a negative zero.
            EXPECT_TRUE(body.IsFinite()) << i << " " << good;
        }
        *numbers[i] = kept;
    }
    s.position.w = NAN;
    EXPECT_TRUE(body.IsFinite());
}

} // namespace
