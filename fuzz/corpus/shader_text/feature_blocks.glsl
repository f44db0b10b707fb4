#ifdef GL_ARB_f0
#define HAS_0 1
#else
#define HAS_0 0
#endif
#ifdef GL_ARB_f1
#define HAS_1 1
#else
#define HAS_1 0
#endif
#ifdef GL_ARB_f2
#define HAS_2 1
#else
#define HAS_2 0
#endif
#ifdef GL_ARB_f3
#define HAS_3 1
#else
#define HAS_3 0
#endif
#ifdef GL_ARB_f4
#define HAS_4 1
#else
#define HAS_4 0
#endif
#ifdef GL_ARB_f5
#define HAS_5 1
#else
#define HAS_5 0
#endif
const int h0 = HAS_0;
const int h1 = HAS_1;
const int h2 = HAS_2;
const int h3 = HAS_3;
const int h4 = HAS_4;
const int h5 = HAS_5;
