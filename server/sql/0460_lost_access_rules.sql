-- Rows a user wrote or was given in a project stay out of their reach once
-- they can no longer see the project (removed, left, or a team member of a
-- project made private), as with every other row of it:
--
--   shot_comments          authors edit and delete their own comments in
--                          projects they still see (editors and above delete
--                          any comment there, as before); the rules asked
--                          for authorship alone, so a request without a
--                          filter (which is not held back by the reading
--                          rule) changed or removed comments of projects
--                          the author had left. delete_shot_comment already
--                          refused those.
--   shot_comment_mentions  read by the members of the comment's project
--                          (the mentioned user among them), no longer by a
--                          mentioned user who has left it.
--   notifications          read by their user while the project is visible
--                          to them, as the notification feed already reads
--                          them.

drop policy shot_comments_update on public.shot_comments;
create policy shot_comments_update on public.shot_comments for update to authenticated
  using (author_id = auth.uid()
         and (project_id in (select d.project_id from app_private.my_direct_levels() d)
              or project_id in (select l.project_id from app_private.my_project_levels() l)))
  with check (author_id = auth.uid()
              and app_private.shot_project(shot_id) = project_id
              and (project_id in (select d.project_id from app_private.my_direct_levels() d)
                   or project_id in (select l.project_id from app_private.my_project_levels() l)));

drop policy shot_comments_delete on public.shot_comments;
create policy shot_comments_delete on public.shot_comments for delete to authenticated
  using ((author_id = auth.uid()
          and (project_id in (select d.project_id from app_private.my_direct_levels() d)
               or project_id in (select l.project_id from app_private.my_project_levels() l)))
         or project_id in (select d.project_id from app_private.my_direct_levels() d where d.level >= 2)
         or project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 2));

drop policy shot_comment_mentions_select on public.shot_comment_mentions;
create policy shot_comment_mentions_select on public.shot_comment_mentions for select to authenticated
  using (project_id in (select d.project_id from app_private.my_direct_levels() d)
         or project_id in (select l.project_id from app_private.my_project_levels() l));

drop policy notifications_select on public.notifications;
create policy notifications_select on public.notifications for select to authenticated
  using (user_id = auth.uid()
         and (project_id in (select d.project_id from app_private.my_direct_levels() d)
              or project_id in (select l.project_id from app_private.my_project_levels() l)));
