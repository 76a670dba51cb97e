-- A shoot day is deleted by marking it (delete_shoot_day, or a direct
-- update setting "deleted"): the change feed then sends an update carrying
-- its project, every device drops the day, and the day listing keeps
-- answering it as deleted, and an upsert of it is refused. A direct DELETE
-- request by an editor, admin or owner removed the row outright instead,
-- and a device still holding an unsent edit of the day brought it back
-- with its upsert. No API role deletes shoot day rows any more; they go
-- with their project (the cascade is not held to these rights) or by the
-- service key.

drop policy shoot_days_delete on public.shoot_days;
revoke delete on public.shoot_days from anon, authenticated;
