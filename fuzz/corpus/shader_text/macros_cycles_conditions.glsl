#define A B B
#define B A A
A B
#ifdef GL_X
#define F(x, y) x ## y F(x, y)
#else
#define F(x, y) y x
#endif
#if defined(A) && (1 << 3) > 2 ? 1 : 0
F(F(1, 2), A)
#endif
#line 10
#define O F
O (3, 4) __LINE__ __VERSION__
