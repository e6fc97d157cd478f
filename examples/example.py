"""A first look at the tarvek module."""

import tarvek

print(tarvek.__doc__)
