#pragma parameter P "a ??/ label" 0.5 0.0 1.0 0.1
#define E0
#define E1 E0 E0
#define F(x) x x x x
#define P(x) x ## x x ## 1
#define CAT(a, b) a ## b
#define EXPANDED(a, b) CAT(a, b)
#define A B
#ifdef GL_ARB_gpu_shader5
#define HAS_GPU_SHADER5 1
#endif
#if F(defined(A)) && EXPANDED(W, GL_EXT_gpu_shader4) || 1
F(E1) P() F()
#endif
