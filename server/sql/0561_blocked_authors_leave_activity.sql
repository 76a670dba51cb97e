-- A blocked user's comments no longer show to the blocker in the project's
-- activity feed either: the "shot.commented" events of an author the
-- reader has blocked (which carry the comment's words) are not read by the
-- reader, as the comments sheet, the comment counts, the mentions and the
-- notifications already leave them out. Everybody else reads them as
-- before; unblocking brings them back.
drop policy activity_events_select on public.activity_events;
create policy activity_events_select on public.activity_events for select to authenticated
  using ((project_id in (select d.project_id from app_private.my_direct_levels() d)
          or project_id in (select l.project_id from app_private.my_project_levels() l))
         and not (kind = 'shot.commented' and actor_id is not null
                  and exists (select 1 from public.blocked_users b
                               where b.blocker_id = auth.uid() and b.blocked_id = actor_id)));
