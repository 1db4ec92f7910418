local t = {a = 1, b = [2, 3]}
function f(x) { return x * t.a + t.b[1] }
return f(4)
