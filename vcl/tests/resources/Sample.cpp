// The code of the sample module; what matters is its resource section.
int SampleDependencyValue();

extern "C" int ResourceSampleAnswer() { return SampleDependencyValue() + 1; }
