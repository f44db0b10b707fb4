#define CAT(a, b) a ## b
#define NAME(n) CAT(X, n)
#define X7 x x x
NAME(
__LINE__)
#if -1 > 0u /* a comment
 over lines */
#define W 1 << 64
#elif 0xFFFFFFFFFFFFFFFF > 0 && defined(GL_ARB_gpu_shader5) || __COUNTER__
#define W(p) #p
#endif
# 33 "f"
#line 010
%:define D W
F
#define Z
(1)
#define A P
#define PB y y
CAT(A, B) CAT(W, 1.)
