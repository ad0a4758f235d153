// Power-alarm limit derivation and unit conversions.
