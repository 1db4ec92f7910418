// Frames of 0.02 s, then one of g_stall seconds (frame 41); 60 frames later,
// how far the lift rose in the stalled frame and whether the box still rides
// it (its centre above the lift's top, not above where it would rest).
class Lift {
    frame = 0;
    before = 0.0;
    rise = 0.0;
    function OnSetup(s) {
        local lift = SceneFindItem(s, "lift");
        ItemMotionSlotSet(lift, 0, ItemGetMotion(lift, "up"), 0.0, 1.0, 0.0, 1.0);
        EngineSetFixedDeltaFrame(g_engine, 0.02);
    }
    function OnUpdate(s) {
        frame++;
        local lift = ItemGetPosition(SceneFindItem(s, "lift")).y;
        // The delta set in one frame times the next one.
        if (frame == 40)
            EngineSetFixedDeltaFrame(g_engine, g_stall);
        if (frame == 41) {
            EngineSetFixedDeltaFrame(g_engine, 0.02);
            before = lift;
        }
        if (frame == 42)
            rise = lift - before;
        if (frame == 100) {
            local gap = ItemGetPosition(SceneFindItem(s, "box")).y - lift;
            local rides = gap > 0.5 && gap < 1.5;
            print(format("stall frame rose the lift %.2f, box on the lift: %s", rise, rides.tostring()));
            SceneEnd(s);
        }
    }
}
