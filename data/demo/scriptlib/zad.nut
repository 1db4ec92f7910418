// The start-up library, run once at start-up: after a project's own script has
// been read (that script may use what is here from its OnSetup on, not at its
// top level), and before the -I includes, the -D defines and every scene's scripts.

// Seconds as "12.34 s".
function FormatSeconds(seconds)
{
    return format("%.2f s", seconds);
}

// Counts frames and simulated time; Step returns true every `every` frames.
class FrameCounter
{
    frames = 0;
    seconds = 0.0;
    every = 1;

    constructor(reportEvery) { every = reportEvery; }

    function Step(dt)
    {
        frames++;
        seconds += dt;
        return frames % every == 0;
    }
}

// True when a script variable was defined on the command line (-Ds, -Di, -Df).
function IsDefined(name)
{
    return name in getroottable();
}
