// A header the editor's tests find through the OSL include path.
float ramp(float x) { return clamp(x, 0, 1); }
