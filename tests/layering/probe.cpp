// The layering tests compile this with REELKPR_PROBE naming one header, on
// the include root of the layer the probe stands in: it builds only when
// that layer may see the header.
#include REELKPR_PROBE
