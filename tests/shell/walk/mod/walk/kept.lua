-- What one script keeps for another (the content's scripts share one state).
return {}
