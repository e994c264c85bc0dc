// A library that the sample module requires, so that it has a DT_NEEDED of ours.
int SampleDependencyValue() { return 41; }
