"""Incremental technical indicators on the mivra_core bar cursor."""
