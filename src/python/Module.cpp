#include <nanobind/nanobind.h>

namespace nb = nanobind;

NB_MODULE(tarvek, m) { m.doc() = "Tarvek Optimisation Solver"; }
