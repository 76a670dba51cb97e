-- Changes are read in batches (realtime.inspect_changes, 0500); the read of
-- one change alone has no caller left.
drop function if exists realtime.inspect_change(regclass, text, jsonb, jsonb, jsonb, jsonb);
