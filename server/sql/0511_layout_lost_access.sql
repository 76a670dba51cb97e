-- A user's layout of a project's shot table is read, like their
-- notifications, only while the project is visible to them: once removed,
-- gone of their own accord, or a team member of a project made private,
-- the rows stay out of their reach through the table too
-- (get_shot_table_layout_preferences already answered none).

drop policy shot_table_layout_preferences_select on public.shot_table_layout_preferences;
create policy shot_table_layout_preferences_select on public.shot_table_layout_preferences for select to authenticated
  using (user_id = auth.uid()
         and (project_id in (select d.project_id from app_private.my_direct_levels() d)
              or project_id in (select l.project_id from app_private.my_project_levels() l)));
