package vlw7test;

/** Declares no display method of its own: all three are inherited from RecordingDisplay. */
public class InheritingDisplay extends RecordingDisplay {}
