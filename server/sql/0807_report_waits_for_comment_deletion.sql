-- A comment reported while its author (or a manager) was deleting it: the
-- report read the comment before the deletion ended, then its insert
-- waited on the comment's row and failed on its foreign key once the
-- comment was gone (23503, the database's own words in the notice). The
-- comment is now read with a key-share lock: a deletion under way is
-- waited for and the report is answered as one of a comment that is gone,
-- and a deletion that starts after the report waits for it and takes the
-- report with the comment.
create or replace function public.report_comment(p_comment_id uuid, p_reason text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
  v_project uuid;
  v_reason text := app_private.trim_white(p_reason);
begin
  select c.project_id into v_project from public.shot_comments c where c.id = p_comment_id for key share;
  if not found or app_private.project_level(v_project) < 0 then
    raise exception 'comment not found' using errcode = 'P0001';
  end if;
  if char_length(v_reason) > 500 then
    raise exception 'invalid report: the reason has at most 500 characters' using errcode = '22023';
  end if;
  insert into public.comment_reports (comment_id, reporter_id, reason)
  values (p_comment_id, v_uid, v_reason)
  on conflict (comment_id, reporter_id) do update set reason = excluded.reason, created_at = now();
end;
$$;
