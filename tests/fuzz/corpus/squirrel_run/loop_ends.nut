// Functions that end in a loop, a foreach or a try: their last words before the closing
// return are a test and its jump.
function count(n) { local s = 0; for (local i = 0; i < n; i++) s += i; return s; }
function each(a) { local s = 0; foreach (v in a) s += v; }
function down(n) { while (n > 0) n--; }
function guard(f) { try { f(); } catch (e) { return e; } }
function upTo(n) { local i = 0; do { i++; } while (i < n) }
each([1, 2]);
down(3);
upTo(4);
print(count(10) + " " + guard(@() 1 / 0) + "\n");
