-- A status pushed with a base was refused as someone else's newer change
-- on a shot whose status had not changed since status changes were kept
-- (0832): such a shot is judged by its last write (updated_at), and the
-- same device's field push just before its status moves that forward, so
-- the device's own older status edit looked older than the backend's
-- status and was kept back as a conflict.
--
-- Every shot without a record gets one now, at its last write so far: its
-- status was set then or before. Later writes of its other fields no
-- longer move it. Shots that already have a record keep it; running this
-- again adds nothing.
insert into app_private.shot_status_changes (shot_id, changed_at)
select s.id, s.updated_at from public.shots s
on conflict (shot_id) do nothing;
